#pragma once
// The serial and spooler steps of the dashboard's printer search.
#include <optional>
#include <string>
#include <vector>

#include "printers/device_listing.hpp"
#include "printers/serial_ports.hpp"
#include "support/runtime.hpp"
#include "winspool/spooler.hpp"

namespace mesalo::printers {

struct FoundPrinter {
  std::string address;
  std::string label;
  std::optional<std::string> model;  // only the network step knows it
  std::string connection;            // "network", "serial" or "windows"
  bool operator==(const FoundPrinter&) const = default;
};

// What one search step found, and its error text when the listing failed.
struct SearchStepResult {
  std::vector<FoundPrinter> printers;
  std::optional<std::string> erro;
};

std::vector<FoundPrinter> tag_serial_entries(const std::vector<DeviceEntry>& entries);
std::vector<FoundPrinter> tag_windows_entries(const std::vector<DeviceEntry>& entries);

// The steps "serial" and "Windows": each awaits its listing on the blocking pool.
SearchStepResult discover_serial_for_painel(Runtime& runtime, SerialPortLister& ports);
SearchStepResult discover_windows_for_painel(Runtime& runtime, winspool::Spooler& spooler);

}  // namespace mesalo::printers
