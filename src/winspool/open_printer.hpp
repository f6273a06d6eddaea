#pragma once
#include <expected>
#include <memory>
#include <string>

#include "winspool/spooler.hpp"

namespace mesalo::winspool {

// Opens a spooler printer; the failure reads
// "não foi possível abrir a impressora \"{name}\": {spooler's text}".
std::expected<std::unique_ptr<SpoolerPrinter>, std::string> open_winspool_printer(Spooler& spooler,
                                                                                  const std::string& name);

}  // namespace mesalo::winspool
