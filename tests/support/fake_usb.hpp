#pragma once
// An in-memory USB layer: scripted devices and failures, a journal of opens, claims and bulk
// transfers.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "printers/usb_api.hpp"

namespace mesalo::testing {

struct FakeUsbTransfer {
  std::uint8_t endpoint;
  std::vector<std::uint8_t> bytes;
  std::chrono::milliseconds limit;
};

class FakeUsb : public printers::UsbApi {
 public:
  std::vector<printers::UsbDeviceInfo> devices;
  std::optional<std::string> list_error;
  std::optional<std::string> open_error;
  std::optional<std::string> claim_error;
  std::optional<std::string> transfer_error;

  std::vector<std::pair<std::uint8_t, std::uint8_t>> opened;  // (bus, address)
  std::vector<std::uint8_t> claimed;
  std::vector<FakeUsbTransfer> transfers;

  std::expected<std::vector<printers::UsbDeviceInfo>, std::string> list_devices() override;
  std::expected<std::unique_ptr<printers::UsbDeviceHandle>, std::string> open(
      const printers::UsbDeviceInfo& device) override;
};

// A printer-class device with one interface holding bulk IN 0x81 and bulk OUT 0x01.
printers::UsbDeviceInfo printer_device(std::uint16_t vendor_id, std::uint16_t product_id);

}  // namespace mesalo::testing
