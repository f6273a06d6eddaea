#pragma once
// The kernel's copy of a USB device's product texts. Linux keeps each device's manufacturer and
// product strings in its sysfs folder, readable without permission to open the device, so the
// listing needs to open a device only where that copy is missing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace mesalo::printers {

inline const std::filesystem::path kUsbSysfsRoot = "/sys/bus/usb/devices";

// The folder name of a device: "{bus}-{port}.{port}..." from the root hub down; a root hub
// itself (no ports) is "usb{bus}".
std::string usb_sysfs_name(std::uint8_t bus, std::span<const std::uint8_t> ports);

struct UsbSysfsTexts {
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
};

// The texts in the device's folder (a file that is missing, unreadable or empty gives no
// text); nothing when the folder itself is not there.
std::optional<UsbSysfsTexts> read_usb_sysfs_texts(const std::filesystem::path& device_folder);

}  // namespace mesalo::printers
