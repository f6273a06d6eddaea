/*
 * Opens a spooler printer, reads its status word, releases it and turns the bits into a status
 * code.
 */
#include "printers/winspool_status.hpp"

#include "printers/status_code.hpp"
#include "winspool/open_printer.hpp"

namespace mesalo::printers {

std::uint8_t probe_winspool_status(const std::string& name, winspool::Spooler& spooler) {
  auto printer = winspool::open_winspool_printer(spooler, name);
  if (!printer) return kStatusNoStatus;
  auto status = (*printer)->status_word();
  printer->reset();
  if (!status) return kStatusNoStatus;
  // Door open is tested first, so a word with both bits set reports cover open.
  if ((*status & winspool::status_bits::kDoorOpen) != 0) return kStatusCoverOpen;
  if ((*status & winspool::status_bits::kPaperOut) != 0) return kStatusPaperOut;
  return kStatusReady;
}

}  // namespace mesalo::printers
