#pragma once
#include <cstdint>
#include <string>

#include "winspool/spooler.hpp"

namespace mesalo::printers {

// The printer status code of a spooler printer: 2 door open, 1 paper out, 0 otherwise, and 4
// when the printer cannot be opened or asked. Blocking.
std::uint8_t probe_winspool_status(const std::string& name, winspool::Spooler& spooler);

}  // namespace mesalo::printers
