/*
 * Reads a spooler printer's status word and maps it to one printer status code; a failed open or a
 * failed read gives the no-status code.
 */
#include "winspool/spooler_status.hpp"

#include "printers/status_code.hpp"
#include "winspool/open_printer.hpp"

namespace mesalo::winspool {

std::uint8_t probe_winspool_status(const std::string& name, Spooler& spooler) {
  auto printer = open_winspool_printer(spooler, name);
  if (!printer) return printers::kStatusNoStatus;
  auto status = (*printer)->status_word();
  printer->reset();
  if (!status) return printers::kStatusNoStatus;
  // The door check runs first, so a word with both bits set, such as 0x400010, reports cover open
  // rather than paper out.
  if ((*status & status_bits::kDoorOpen) != 0) return printers::kStatusCoverOpen;
  if ((*status & status_bits::kPaperOut) != 0) return printers::kStatusPaperOut;
  return printers::kStatusReady;
}

}  // namespace mesalo::winspool
