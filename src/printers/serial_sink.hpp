#pragma once
// The serial driver: 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control.
#include <expected>
#include <memory>
#include <string>

#include "printers/byte_sink.hpp"
#include "printers/serial_ports.hpp"

namespace mesalo::printers {

class SerialSink final : public ByteSink {
 public:
  explicit SerialSink(int fd) : fd_(fd) {}
  ~SerialSink() override;
  SerialSink(const SerialSink&) = delete;
  SerialSink& operator=(const SerialSink&) = delete;

  SinkResult write(std::span<const std::uint8_t> bytes) override;
  // Waits until the port has sent everything written.
  SinkResult flush() override;

 private:
  int fd_;
};

// The port name comes from the backend, so only a port the serial listing reports is opened:
// never an arbitrary path. The error is not yet wrapped in "IO error: {}".
std::expected<std::unique_ptr<ByteSink>, std::string> open_serial_sink(const std::string& port_name,
                                                                       SerialPortLister& ports);

}  // namespace mesalo::printers
