/*
 * Checks that parse_printer_target turns address text into one of four target kinds, and that the
 * usb_address, serial_address and winspool_address builders produce text that parses back to the
 * same target. The table test compares targets through describe, so a failing case prints both
 * values as readable text. Together the cases fix the grammar: the exact lowercase prefixes
 * "usb:", "serial:" and "winspool:" select their kinds. Any text those rules reject falls back to
 * a network target on port 9100.
 */
#include "printers/printer_target.hpp"

#include <gtest/gtest.h>

namespace mesalo::printers {
namespace {

// One table row: the raw address text and the target it must parse to.
struct Case {
  const char* address;
  PrinterTarget expected;
};

// Renders a target as "Kind{fields}" so EXPECT_EQ can print a mismatch. Each alternative has its
// own if constexpr branch, so exactly one return survives for each type.
std::string describe(const PrinterTarget& target) {
  return std::visit(
      [](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, NetworkTarget>)
          return "Network{" + t.host + ", " + std::to_string(t.port) + "}";
        if constexpr (std::is_same_v<T, UsbTarget>) {
          return "Usb{" + std::to_string(t.vendor_id) + ", " + std::to_string(t.product_id) + "}";
        }
        if constexpr (std::is_same_v<T, SerialTarget>) return "Serial{" + t.port + "}";
        if constexpr (std::is_same_v<T, WinspoolTarget>) return "Winspool{" + t.name + "}";
      },
      target);
}

// A USB address needs exactly two fields of at most 16 bits each, read as hex. Otherwise the whole
// address becomes a network target. For example, "usb:12345:1" has a first field of 0x12345, which
// is over 0xffff, so it gives host "usb" and port 9100. A network host is the text before the
// first colon, kept as written, spaces included, which is why "fe80::1" becomes host "fe80". The
// port must be a decimal value from 0 to 65535 with an optional "+". An empty, negative,
// non-numeric or too large port falls back to 9100.
TEST(PrinterTarget, ParsesEveryAddressForm) {
  const Case cases[] = {
      {"usb:04b8:0e15", UsbTarget{0x04b8, 0x0e15}},
      {"usb:0x04B8:0x0E15", UsbTarget{0x04b8, 0x0e15}},
      {"usb:0x0x04b8:+e15", UsbTarget{0x04b8, 0x0e15}},
      {"usb:00001:0002", UsbTarget{1, 2}},
      {"usb:ffff:0", UsbTarget{0xffff, 0}},
      {"usb:12345:1", NetworkTarget{"usb", 9100}},
      {"usb:04b8", NetworkTarget{"usb", 9100}},
      {"usb::0e15", NetworkTarget{"usb", 9100}},
      {"usb:0x:0e15", NetworkTarget{"usb", 9100}},
      {"usb:0X04b8:0e15", NetworkTarget{"usb", 9100}},
      {"usb:04b8:0e15:1", NetworkTarget{"usb", 9100}},
      {"usb:-1:2", NetworkTarget{"usb", 9100}},
      {"usb:+:2", NetworkTarget{"usb", 9100}},
      {"usb:zz:01", NetworkTarget{"usb", 9100}},
      {"usb:", NetworkTarget{"usb", 9100}},
      {"serial:COM3", SerialTarget{"COM3"}},
      {"serial:/dev/ttyUSB0", SerialTarget{"/dev/ttyUSB0"}},
      {"serial:", SerialTarget{""}},
      {"Serial:COM3", NetworkTarget{"Serial", 9100}},
      {"winspool:Kitchen Printer 2", WinspoolTarget{"Kitchen Printer 2"}},
      {"winspool:A:B", WinspoolTarget{"A:B"}},
      {"winspool:", WinspoolTarget{""}},
      {"winspoo", NetworkTarget{"winspoo", 9100}},
      {"192.168.0.50", NetworkTarget{"192.168.0.50", 9100}},
      {"192.168.0.50:9101", NetworkTarget{"192.168.0.50", 9101}},
      {"192.168.0.50:", NetworkTarget{"192.168.0.50", 9100}},
      {"192.168.0.50:abc", NetworkTarget{"192.168.0.50", 9100}},
      {"192.168.0.50:70000", NetworkTarget{"192.168.0.50", 9100}},
      {"192.168.0.50:65535", NetworkTarget{"192.168.0.50", 65535}},
      {"192.168.0.50:+80", NetworkTarget{"192.168.0.50", 80}},
      {"192.168.0.50:-80", NetworkTarget{"192.168.0.50", 9100}},
      {"192.168.0.50:00080", NetworkTarget{"192.168.0.50", 80}},
      {"printer.local:0", NetworkTarget{"printer.local", 0}},
      {"fe80::1", NetworkTarget{"fe80", 9100}},
      {" 10.0.0.1", NetworkTarget{" 10.0.0.1", 9100}},
      {":9100", NetworkTarget{"", 9100}},
      {"", NetworkTarget{"", 9100}},
  };
  // The address is streamed between brackets so that leading spaces and empty input stay visible
  // in the failure message.
  for (const Case& c : cases) {
    EXPECT_EQ(describe(parse_printer_target(c.address)), describe(c.expected))
        << "address: [" << c.address << "]";
  }
}

TEST(PrinterTarget, ListingAddressesParseBack) {
  // USB vendor and product ids are written as four lowercase, zero-padded hex digits. For example,
  // 1 becomes "0001" and 0xABCD becomes "abcd".
  EXPECT_EQ(usb_address(0x04b8, 0x0e15), "usb:04b8:0e15");
  EXPECT_EQ(usb_address(1, 0xABCD), "usb:0001:abcd");
  EXPECT_EQ(parse_printer_target(usb_address(0x0519, 0x0001)), PrinterTarget(UsbTarget{0x0519, 0x0001}));
  EXPECT_EQ(parse_printer_target(serial_address("/dev/ttyS0")), PrinterTarget(SerialTarget{"/dev/ttyS0"}));
  EXPECT_EQ(parse_printer_target(winspool_address("Cozinha")), PrinterTarget(WinspoolTarget{"Cozinha"}));
}

}  // namespace
}  // namespace mesalo::printers
