#pragma once
#include <optional>

#include "printers/open_byte_sink.hpp"
#include "printers/printer_target.hpp"
#include "printers/status_code.hpp"

namespace mesalo::printer_health {

// A network printer's own answer or a spooler printer's spooler status; nothing for USB and
// serial printers, which are never asked. Blocking.
std::optional<printers::StatusCode> query_target_status(const printers::PrinterTarget& target,
                                                        const printers::PrinterDevices& devices);

}  // namespace mesalo::printer_health
