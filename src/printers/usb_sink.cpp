/*
 * Opens a USB printer by vendor and product id and sends print bytes to it. `open_usb_sink` lists
 * the devices through the given `UsbApi`, picks the first match, finds an interface with bulk
 * endpoints in both directions, opens the device and claims that interface. It then hands the
 * handle and the OUT endpoint to a `UsbSink`. Each `write` on the sink is a single bulk OUT
 * transfer bounded by `kUsbTransferLimit`, and `flush` has nothing to do.
 */
#include "printers/usb_sink.hpp"

#include <algorithm>

namespace mesalo::printers {
namespace {

struct BulkPair {
  std::uint8_t interface_number;
  std::uint8_t out_endpoint;
};

// Checks interfaces in order and keeps the first one with both a bulk IN and a bulk OUT endpoint.
// For example, endpoints 0x81 bulk IN, 0x02 bulk OUT and 0x03 bulk OUT give {number, 0x02}. An
// interface with only OUT endpoints is passed over.
std::optional<BulkPair> find_bulk_pair(const UsbDeviceInfo& device) {
  for (const UsbInterface& interface : device.interfaces) {
    std::optional<std::uint8_t> out;
    bool has_in = false;
    for (const UsbEndpoint& endpoint : interface.endpoints) {
      if (endpoint.type != UsbTransferType::Bulk) continue;
      if (endpoint.is_in()) {
        has_in = true;
      } else if (!out) {
        out = endpoint.address;
      }
    }
    if (out && has_in) return BulkPair{interface.number, *out};
  }
  return std::nullopt;
}

}  // namespace

SinkResult UsbSink::write(std::span<const std::uint8_t> bytes) {
  // One transfer per call. The USB layer's error text, a time-out included, is returned unchanged.
  auto sent = handle_->bulk_out(out_endpoint_, bytes, kUsbTransferLimit);
  if (!sent) return std::unexpected(sent.error());
  return {};
}

std::expected<std::unique_ptr<ByteSink>, std::string> open_usb_sink(std::uint16_t vendor_id,
                                                                    std::uint16_t product_id, UsbApi& usb) {
  auto devices = usb.list_devices();
  if (!devices) return std::unexpected(devices.error());
  auto device = std::find_if(devices->begin(), devices->end(), [&](const UsbDeviceInfo& d) {
    return d.vendor_id == vendor_id && d.product_id == product_id;
  });
  if (device == devices->end()) return std::unexpected(std::string("USB device not found"));
  // Checked before the endpoint search, so a device with no interfaces gets its own error text
  // rather than the endpoint one.
  if (device->interfaces.empty()) {
    return std::unexpected(std::string("no suitable interface number found for USB device"));
  }
  auto pair = find_bulk_pair(*device);
  if (!pair)
    return std::unexpected(std::string("no suitable input or output endpoints found for USB device"));

  auto handle = usb.open(*device);
  if (!handle) return std::unexpected(handle.error());
  if (auto claimed = (*handle)->claim_interface(pair->interface_number); !claimed) {
    return std::unexpected(claimed.error());
  }
  return std::make_unique<UsbSink>(std::move(*handle), pair->out_endpoint);
}

}  // namespace mesalo::printers
