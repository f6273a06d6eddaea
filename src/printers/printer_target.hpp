#pragma once
// The parsed form of a printer's address text ("usb:VID:PID", "serial:NAME", "winspool:NAME",
// or a network host with an optional ":port").
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace mesalo::printers {

inline constexpr std::uint16_t kDefaultNetworkPort = 9100;

struct NetworkTarget {
  std::string host;
  std::uint16_t port = kDefaultNetworkPort;
  bool operator==(const NetworkTarget&) const = default;
};

struct UsbTarget {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  bool operator==(const UsbTarget&) const = default;
};

struct SerialTarget {
  std::string port;
  bool operator==(const SerialTarget&) const = default;
};

struct WinspoolTarget {
  std::string name;
  bool operator==(const WinspoolTarget&) const = default;
};

using PrinterTarget = std::variant<NetworkTarget, UsbTarget, SerialTarget, WinspoolTarget>;

// Never fails: whatever is not a well-formed USB, serial or spooler address is a network host.
// The text is taken as it is (no trimming; prefixes compared case-sensitively).
PrinterTarget parse_printer_target(std::string_view address);

// The address texts the device listings write.
std::string usb_address(std::uint16_t vendor_id, std::uint16_t product_id);
std::string serial_address(std::string_view port_name);
std::string winspool_address(std::string_view printer_name);

}  // namespace mesalo::printers
