/*
 * Wraps a spooler's open so that a failure names the printer, putting the quoted name before the
 * spooler's text; a success passes through unchanged.
 */
#include "winspool/open_printer.hpp"

#include <fmt/format.h>

namespace mesalo::winspool {

std::expected<std::unique_ptr<SpoolerPrinter>, std::string> open_winspool_printer(Spooler& spooler,
                                                                                  const std::string& name) {
  auto printer = spooler.open(name);
  if (!printer) {
    return std::unexpected(
        fmt::format("não foi possível abrir a impressora \"{}\": {}", name, printer.error()));
  }
  return printer;
}

}  // namespace mesalo::winspool
