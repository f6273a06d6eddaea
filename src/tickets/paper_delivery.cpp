/*
 * Gates every paper sent through deliver_paper. The printer's state is read, and a paper-out or
 * cover-open status is refused with a fixed message. Then the transport is opened, the compose
 * callback writes into a builder over it, and print_and_cut sends the result. USB and serial
 * printers are never queried, so their nullopt status matches neither refusal and they always pass
 * the check.
 */
#include "tickets/paper_delivery.hpp"

namespace mesalo::tickets {

PrinterState read_printer_state(PrinterPort& port, std::string_view address) {
  const PrinterKind kind = port.kind(address);
  if (kind == PrinterKind::UsbOrSerial) return {kind, std::nullopt};
  return {kind, port.query_status(address)};
}

PrintResult refuse_paper_or_cover(PrinterPort& port, std::string_view address) {
  const PrinterState state = read_printer_state(port, address);
  if (state.status == printers::kStatusPaperOut) return std::unexpected(std::string(kSemPapel));
  if (state.status == printers::kStatusCoverOpen) return std::unexpected(std::string(kTampaAberta));
  return {};
}

PrintResult deliver_paper(PrinterPort& port, std::string_view address, const ComposePaper& compose) {
  if (auto ready = refuse_paper_or_cover(port, address); !ready) return ready;
  auto sink = port.open_sink(address);
  if (!sink) return std::unexpected(std::move(sink.error()));
  EscPosBuilder builder(**sink);
  if (auto composed = compose(builder); !composed) return composed;
  return builder.print_and_cut();
}

}  // namespace mesalo::tickets
