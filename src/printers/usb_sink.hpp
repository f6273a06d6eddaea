#pragma once
// The USB driver: one bulk OUT transfer per write on a claimed printer interface.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "printers/byte_sink.hpp"
#include "printers/usb_api.hpp"

namespace mesalo::printers {

// A stalled printer must not hold the printing task for ever.
inline constexpr std::chrono::milliseconds kUsbTransferLimit{30'000};

class UsbSink final : public ByteSink {
 public:
  UsbSink(std::unique_ptr<UsbDeviceHandle> handle, std::uint8_t out_endpoint)
      : handle_(std::move(handle)), out_endpoint_(out_endpoint) {}
  SinkResult write(std::span<const std::uint8_t> bytes) override;
  SinkResult flush() override { return {}; }

 private:
  std::unique_ptr<UsbDeviceHandle> handle_;
  std::uint8_t out_endpoint_;
};

// Takes the first device with these ids, opens it and claims the first interface that has a
// bulk OUT and a bulk IN endpoint. The error text is not yet wrapped in "IO error: {}".
std::expected<std::unique_ptr<ByteSink>, std::string> open_usb_sink(std::uint16_t vendor_id,
                                                                    std::uint16_t product_id, UsbApi& usb);

}  // namespace mesalo::printers
