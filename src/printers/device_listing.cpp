/*
 * Builds the JSON the device-listing commands answer with; an error listing is an empty device
 * list plus its text, serialized through the same path as a successful one.
 */
#include "printers/device_listing.hpp"

namespace mesalo::printers {

DeviceListing device_listing_error(std::string text) {
  return DeviceListing{{}, std::move(text)};
}

json::Json to_json(const DeviceEntry& entry) {
  json::Json object = json::Json::object();
  object["target"] = entry.target;
  object["label"] = entry.label;
  return object;
}

json::Json to_json(const DeviceListing& listing) {
  json::Json entries = json::Json::array();
  for (const DeviceEntry& entry : listing.dispositivos) entries.push_back(to_json(entry));
  json::Json object = json::Json::object();
  object["dispositivos"] = std::move(entries);
  // The erro key is written in both cases, null when there is no error, so readers need not test
  // for its absence.
  object["erro"] = listing.erro ? json::Json(*listing.erro) : json::Json(nullptr);
  return object;
}

}  // namespace mesalo::printers
