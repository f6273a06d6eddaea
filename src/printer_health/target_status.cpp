/*
 * Chooses how to ask a printer for its state from the kind of target: a network target is asked
 * over TCP through the devices' dialer, and a spooler target through the devices' spooler.
 */
#include "printer_health/target_status.hpp"

#include "printer_health/status_query.hpp"
#include "printers/winspool_status.hpp"

namespace mesalo::printer_health {

std::optional<printers::StatusCode> query_target_status(const printers::PrinterTarget& target,
                                                        const printers::PrinterDevices& devices) {
  if (const auto* network = std::get_if<printers::NetworkTarget>(&target)) {
    return query_printer_status(network->host, network->port, *devices.dialer);
  }
  if (const auto* spooler = std::get_if<printers::WinspoolTarget>(&target)) {
    return printers::probe_winspool_status(spooler->name, *devices.spooler);
  }
  // Each alternative is picked by get_if, so any target kind without its own branch above falls
  // through to no status at all.
  return std::nullopt;
}

}  // namespace mesalo::printer_health
