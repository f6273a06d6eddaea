/*
 * Builds a USB device's sysfs folder name and reads the manufacturer and product texts kept in
 * that folder.
 */
#include "printers/usb_sysfs.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace mesalo::printers {

namespace {

std::optional<std::string> read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Reads the whole file in binary mode, so nothing is translated on the way in.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::string usb_sysfs_name(std::uint8_t bus, std::span<const std::uint8_t> ports) {
  // For example, bus 1 with no ports gives "usb1", and bus 1 with ports {2, 3} gives "1-2.3".
  if (ports.empty()) return "usb" + std::to_string(bus);
  std::string name = std::to_string(bus) + "-";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i > 0) name += '.';
    name += std::to_string(ports[i]);
  }
  return name;
}

std::optional<UsbSysfsTexts> read_usb_sysfs_texts(const std::filesystem::path& device_folder) {
  std::error_code error;
  // The error_code overload reports a failed check as "not a folder" instead of throwing.
  if (!std::filesystem::is_directory(device_folder, error)) return std::nullopt;
  return UsbSysfsTexts{read_text(device_folder / "manufacturer"), read_text(device_folder / "product")};
}

}  // namespace mesalo::printers
