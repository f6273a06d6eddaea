#pragma once
// The serial driver: 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control.
#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "printers/byte_sink.hpp"
#include "printers/serial_ports.hpp"

namespace mesalo::printers {

// How long a write, or the wait for the port to send everything, may take (as a USB transfer).
inline constexpr std::chrono::milliseconds kSerialWriteLimit{30'000};

class SerialSink final : public ByteSink {
 public:
  SerialSink(int fd, std::chrono::milliseconds limit) : fd_(fd), limit_(limit) {}
  ~SerialSink() override;
  SerialSink(const SerialSink&) = delete;
  SerialSink& operator=(const SerialSink&) = delete;

  SinkResult write(std::span<const std::uint8_t> bytes) override;
  // Waits until the port has sent everything written.
  SinkResult flush() override;

 private:
  int fd_;
  std::chrono::milliseconds limit_;
};

// The port name comes from the backend, so only a port the serial listing reports is opened:
// never an arbitrary path. The error is not yet wrapped in "IO error: {}". A write or drain
// that outlasts `limit` fails with the system's time-out text.
std::expected<std::unique_ptr<ByteSink>, std::string> open_serial_sink(
    const std::string& port_name, SerialPortLister& ports,
    std::chrono::milliseconds limit = kSerialWriteLimit);

}  // namespace mesalo::printers
