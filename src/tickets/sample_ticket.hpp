#pragma once
// The sample ticket: two fixed order items printed through the same road as a real order, so the
// staff sees the real layout at the printer's real width.
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/clock.hpp"
#include "tickets/escpos.hpp"
#include "tickets/kitchen_item.hpp"
#include "tickets/printer_port.hpp"

namespace mesalo::tickets {

// The sample's two items, for a station named `praca_nome` at `address` with `colunas` columns.
std::vector<KitchenItem> example_ticket_items(std::string_view address, std::string_view praca_nome,
                                              std::uint64_t colunas);

PrintResult print_example_ticket(PrinterPort& port, const Clock& clock, std::string_view address,
                                 std::string_view praca_nome, std::uint64_t colunas);

// The same on the system's printers and clock.
PrintResult print_example_ticket(std::string_view address, std::string_view praca_nome,
                                 std::uint64_t colunas);

}  // namespace mesalo::tickets
