#pragma once
// The one road every paper but the dashboard's test page takes to a printer: refuse a printer
// without paper or with its cover open, open its transport, compose the paper in memory, cut and send.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "tickets/escpos.hpp"
#include "tickets/printer_port.hpp"

namespace mesalo::tickets {

inline constexpr std::string_view kSemPapel = "A impressora está sem papel";
inline constexpr std::string_view kTampaAberta = "A tampa da impressora está aberta";

struct PrinterState {
  PrinterKind kind;
  std::optional<std::uint8_t> status;  // absent for USB and serial printers, which are never asked
};

// Asks a network or spooler printer for its state.
PrinterState read_printer_state(PrinterPort& port, std::string_view address);

// Fails with kSemPapel or kTampaAberta when the printer reports so; any other state goes on.
PrintResult refuse_paper_or_cover(PrinterPort& port, std::string_view address);

// Appends a paper's commands, without the final cut.
using ComposePaper = std::function<PrintResult(EscPosBuilder&)>;

// Checks the printer, opens its transport, composes the paper and sends it with the final cut.
// Nothing reaches the printer unless every step before the cut succeeded.
PrintResult deliver_paper(PrinterPort& port, std::string_view address, const ComposePaper& compose);

}  // namespace mesalo::tickets
