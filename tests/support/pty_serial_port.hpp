#pragma once
// A pseudo-terminal pair standing in for a serial printer: the program opens the port side by
// its path, the test reads what arrives on the other side. Also a serial-port lister that
// reports scripted ports (such as this pty) the way the system listing would.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "printers/serial_ports.hpp"

namespace mesalo::testing {

class PtySerialPort {
 public:
  PtySerialPort();
  ~PtySerialPort();
  PtySerialPort(const PtySerialPort&) = delete;
  PtySerialPort& operator=(const PtySerialPort&) = delete;

  // The port's device path (/dev/pts/N).
  const std::string& path() const { return path_; }
  // Collects what the program wrote until `count` bytes came or `limit` passed.
  std::vector<std::uint8_t> read(std::size_t count, std::chrono::milliseconds limit);

 private:
  int controller_ = -1;
  int port_ = -1;  // kept open so the pty survives the program closing its side
  std::string path_;
};

class ScriptedSerialPorts : public printers::SerialPortLister {
 public:
  std::vector<printers::SerialPortInfo> ports;
  std::optional<std::string> error;

  std::expected<std::vector<printers::SerialPortInfo>, std::string> list_ports() override {
    if (error) return std::unexpected(*error);
    return ports;
  }
};

}  // namespace mesalo::testing
