/*
 * Turns the serial and spooler device listings into dashboard search results: each listing is run,
 * its entries are copied into FoundPrinter records tagged with the step's connection kind, and the
 * listing's error text is passed along unchanged.
 */
#include "printers/found_printer.hpp"

#include "printers/listing_jobs.hpp"

namespace mesalo::printers {
namespace {

std::vector<FoundPrinter> tag_entries(const std::vector<DeviceEntry>& entries, const char* connection) {
  std::vector<FoundPrinter> found;
  for (const DeviceEntry& entry : entries)
    found.push_back({entry.target, entry.label, std::nullopt, connection});
  return found;
}

}  // namespace

std::vector<FoundPrinter> tag_serial_entries(const std::vector<DeviceEntry>& entries) {
  return tag_entries(entries, "serial");
}

std::vector<FoundPrinter> tag_windows_entries(const std::vector<DeviceEntry>& entries) {
  return tag_entries(entries, "windows");
}

SearchStepResult discover_serial_for_painel(Runtime& runtime, SerialPortLister& ports) {
  DeviceListing listing = list_serial_devices(runtime, ports);
  // The error text and whatever entries the listing held are both copied over as they are.
  return {tag_serial_entries(listing.dispositivos), listing.erro};
}

SearchStepResult discover_windows_for_painel(Runtime& runtime, winspool::Spooler& spooler) {
  DeviceListing listing = list_windows_devices(runtime, spooler);
  return {tag_windows_entries(listing.dispositivos), listing.erro};
}

}  // namespace mesalo::printers
