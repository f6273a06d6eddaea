#pragma once
// The kitchen ticket: one sale's items for one station, printed at the station's printer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/clock.hpp"
#include "tickets/escpos.hpp"
#include "tickets/kitchen_item.hpp"
#include "tickets/praca_tickets.hpp"
#include "tickets/printer_port.hpp"

namespace mesalo::tickets {

// The widest ticket laid out: a table note box of 65535 characters inside its four-character frame.
inline constexpr std::uint64_t kMaxColunas = 65539;

// Refuses a colunas above kMaxColunas.
PrintResult check_ticket_width(std::uint64_t colunas);

// Appends the whole ticket but the final cut. `items` are the ones to print (the ticket's own list
// is not read); `extra` is the ready-together line; `now` is the current Unix time in seconds.
// A colunas above kMaxColunas is refused before anything is appended.
PrintResult compose_kitchen_ticket(EscPosBuilder& printer, const KitchenTicket& ticket,
                                   const std::vector<KitchenItem>& items,
                                   const std::optional<std::string>& extra, std::uint64_t now);

// Prints the ticket at its address: refuses a colunas above kMaxColunas before the printer is
// contacted, then a printer without paper or with its cover open, then composes and sends.
PrintResult print_kitchen_ticket(PrinterPort& port, const Clock& clock, const KitchenTicket& ticket,
                                 const std::vector<KitchenItem>& items,
                                 const std::optional<std::string>& extra);

// The same on the system's printers and clock.
PrintResult print_kitchen_ticket(const KitchenTicket& ticket, const std::vector<KitchenItem>& items,
                                 const std::optional<std::string>& extra);

}  // namespace mesalo::tickets
