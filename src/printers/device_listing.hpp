#pragma once
// What the device-listing commands answer: the devices found, or why none could be listed.
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace mesalo::printers {

struct DeviceEntry {
  std::string target;  // a printer address text
  std::string label;   // what people see
  bool operator==(const DeviceEntry&) const = default;
};

struct DeviceListing {
  std::vector<DeviceEntry> dispositivos;  // in the order the system enumerated them
  std::optional<std::string> erro;        // when present the list is empty
  bool operator==(const DeviceListing&) const = default;
};

DeviceListing device_listing_error(std::string text);

// {"target":...,"label":...}
json::Json to_json(const DeviceEntry& entry);
// {"dispositivos":[...],"erro":text or null}
json::Json to_json(const DeviceListing& listing);

}  // namespace mesalo::printers
