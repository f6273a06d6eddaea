#pragma once
// The USB layer the printer code needs: enumeration with ids, class codes and texts, claiming
// an interface and bulk OUT transfers. The real one is libusb-1.0; tests hand in a fake.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mesalo::printers {

inline constexpr std::uint8_t kUsbClassPrinter = 7;

enum class UsbTransferType : std::uint8_t { Control, Isochronous, Bulk, Interrupt };

struct UsbEndpoint {
  std::uint8_t address = 0;  // bit 7 set: IN (device to host)
  UsbTransferType type = UsbTransferType::Bulk;
  bool is_in() const { return (address & 0x80) != 0; }
};

struct UsbInterface {
  std::uint8_t number = 0;
  std::uint8_t class_code = 0;
  std::vector<UsbEndpoint> endpoints;
};

struct UsbDeviceInfo {
  // Where the device sits, so that it can be opened again.
  std::uint8_t bus = 0;
  std::uint8_t address = 0;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint8_t class_code = 0;
  std::vector<UsbInterface> interfaces;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
};

class UsbDeviceHandle {
 public:
  virtual ~UsbDeviceHandle() = default;
  virtual std::expected<void, std::string> claim_interface(std::uint8_t number) = 0;
  // Sends bytes to an OUT endpoint; fails with the USB layer's text (a time-out included).
  virtual std::expected<std::size_t, std::string> bulk_out(std::uint8_t endpoint,
                                                           std::span<const std::uint8_t> bytes,
                                                           std::chrono::milliseconds limit) = 0;
};

class UsbApi {
 public:
  virtual ~UsbApi() = default;
  virtual std::expected<std::vector<UsbDeviceInfo>, std::string> list_devices() = 0;
  virtual std::expected<std::unique_ptr<UsbDeviceHandle>, std::string> open(const UsbDeviceInfo& device) = 0;
};

// libusb-1.0; its error texts are libusb's.
UsbApi& system_usb();

}  // namespace mesalo::printers
