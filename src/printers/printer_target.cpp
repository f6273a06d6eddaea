/*
 * Turns a printer's address text into one of four target kinds, and writes the address texts that
 * the device listings use. USB, serial and spooler addresses are recognised by their prefix.
 * Anything else falls through to a host with an optional decimal port, so parsing never fails. The
 * hex and decimal numbers share one 16-bit parser.
 */
#include "printers/printer_target.hpp"

#include <optional>

#include <fmt/format.h>

namespace mesalo::printers {
namespace {

// An unsigned 16-bit radix parse: one optional leading '+', any number of leading zeros.
std::optional<std::uint16_t> parse_u16(std::string_view text, unsigned radix) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a') + 10;
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A') + 10;
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    // The value is held in 32 bits, so overflow is caught after each digit before it can wrap: hex
    // "10000" gives 0x10000 and fails, decimal "65536" fails, and "0065535" gives 65535.
    value = value * radix + digit;
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::string_view strip_hex_prefixes(std::string_view part) {
  while (part.starts_with("0x")) part.remove_prefix(2);
  return part;
}

std::optional<UsbTarget> parse_usb(std::string_view address) {
  if (!address.starts_with("usb:")) return std::nullopt;
  std::string_view rest = address.substr(4);
  auto colon = rest.find(':');
  // Without a second colon the USB parse fails, and the text falls through: "usb:04b8" becomes
  // host "usb" with port 9100, because "04b8" is not decimal.
  if (colon == std::string_view::npos) return std::nullopt;
  auto vendor = parse_u16(strip_hex_prefixes(rest.substr(0, colon)), 16);
  auto product = parse_u16(strip_hex_prefixes(rest.substr(colon + 1)), 16);
  if (!vendor || !product) return std::nullopt;
  return UsbTarget{*vendor, *product};
}

}  // namespace

PrinterTarget parse_printer_target(std::string_view address) {
  if (auto usb = parse_usb(address)) return *usb;
  if (address.starts_with("serial:")) return SerialTarget{std::string(address.substr(7))};
  if (address.starts_with("winspool:")) return WinspoolTarget{std::string(address.substr(9))};

  auto colon = address.find(':');
  if (colon == std::string_view::npos) return NetworkTarget{std::string(address), kDefaultNetworkPort};
  // Only the first colon splits the text. A port that is not plain decimal up to 65535 becomes
  // 9100: "host:abc", "host:" and "a:b:9100" (host "a") all get 9100.
  auto port = parse_u16(address.substr(colon + 1), 10);
  return NetworkTarget{std::string(address.substr(0, colon)), port.value_or(kDefaultNetworkPort)};
}

std::string usb_address(std::uint16_t vendor_id, std::uint16_t product_id) {
  // Gives four zero-padded lower-case hex digits each: 0x4B8 and 0x202 give "usb:04b8:0202", which
  // parse_usb reads back.
  return fmt::format("usb:{:04x}:{:04x}", vendor_id, product_id);
}

std::string serial_address(std::string_view port_name) {
  return fmt::format("serial:{}", port_name);
}

std::string winspool_address(std::string_view printer_name) {
  return fmt::format("winspool:{}", printer_name);
}

}  // namespace mesalo::printers
