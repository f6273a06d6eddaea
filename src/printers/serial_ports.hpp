#pragma once
// The serial ports of this computer, as the serial library reports them.
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace mesalo::printers {

enum class SerialPortKind { Usb, Bluetooth, Pci, Unknown };

struct SerialPortInfo {
  std::string name;  // the system's name, which is also the device path on Linux
  SerialPortKind kind = SerialPortKind::Unknown;
  std::optional<std::string> product;  // USB ports only
};

class SerialPortLister {
 public:
  virtual ~SerialPortLister() = default;
  // In the system's order; the error is the serial library's text.
  virtual std::expected<std::vector<SerialPortInfo>, std::string> list_ports() = 0;
};

// libserialport's enumeration.
SerialPortLister& system_serial_ports();

}  // namespace mesalo::printers
