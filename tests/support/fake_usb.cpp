/*
 * Implements the in-memory USB layer. open records the device's bus and address and returns a
 * handle that writes claims and bulk transfers back into the FakeUsb, so that object must outlive
 * its handles. Each scripted error is checked before anything is recorded, so a failing call
 * leaves the journals untouched.
 */
#include "support/fake_usb.hpp"

namespace mesalo::testing {
namespace {

class FakeUsbHandle final : public printers::UsbDeviceHandle {
 public:
  explicit FakeUsbHandle(FakeUsb& usb) : usb_(usb) {}

  std::expected<void, std::string> claim_interface(std::uint8_t number) override {
    if (usb_.claim_error) return std::unexpected(*usb_.claim_error);
    usb_.claimed.push_back(number);
    return {};
  }

  std::expected<std::size_t, std::string> bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> bytes,
                                                   std::chrono::milliseconds limit) override {
    if (usb_.transfer_error) return std::unexpected(*usb_.transfer_error);
    usb_.transfers.push_back({endpoint, {bytes.begin(), bytes.end()}, limit});
    // A successful transfer always reports every byte as sent, so partial transfers cannot be
    // scripted here.
    return bytes.size();
  }

 private:
  FakeUsb& usb_;
};

}  // namespace

std::expected<std::vector<printers::UsbDeviceInfo>, std::string> FakeUsb::list_devices() {
  if (list_error) return std::unexpected(*list_error);
  return devices;
}

std::expected<std::unique_ptr<printers::UsbDeviceHandle>, std::string> FakeUsb::open(
    const printers::UsbDeviceInfo& device) {
  if (open_error) return std::unexpected(*open_error);
  opened.emplace_back(device.bus, device.address);
  return std::make_unique<FakeUsbHandle>(*this);
}

printers::UsbDeviceInfo printer_device(std::uint16_t vendor_id, std::uint16_t product_id) {
  printers::UsbDeviceInfo device;
  // The fixed bus 3 and address 7 appear as (3, 7) in opened once this device is opened. Class
  // code 0 leaves the class to the single interface.
  device.bus = 3;
  device.address = 7;
  device.vendor_id = vendor_id;
  device.product_id = product_id;
  device.class_code = 0;
  device.interfaces = {{0,
                        printers::kUsbClassPrinter,
                        {{0x81, printers::UsbTransferType::Bulk}, {0x01, printers::UsbTransferType::Bulk}}}};
  return device;
}

}  // namespace mesalo::testing
