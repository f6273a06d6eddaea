#pragma once
// The top of a kitchen ticket as data: the station title in reverse print, the table, counter or
// order-card line in big letters, the customer's name and the information line with the order's
// local time and how long it has waited.
#include <cstdint>
#include <string>
#include <vector>

#include "tickets/kitchen_item.hpp"
#include "tickets/praca_tickets.hpp"

namespace mesalo::tickets {

struct TicketSegment {
  std::string text;
  bool bold = false;

  bool operator==(const TicketSegment&) const = default;
};

struct TicketLine {
  std::vector<TicketSegment> segments;  // printed one after the other on one line
  bool inverted = false;                // white on black
  unsigned size = 1;                    // character width and height, 1 to 8

  bool operator==(const TicketLine&) const = default;
};

// The ticket's width in characters: its colunas, at least 32.
std::uint64_t ticket_width(std::uint64_t colunas);

// One bold line of size 3.
TicketLine new_header_text_line(std::string text);

// The header lines in printing order. `items` are the ones being printed (possibly fewer than the
// ticket's own); `now` is the current Unix time in seconds.
std::vector<TicketLine> build_ticket_header(const KitchenTicket& ticket,
                                            const std::vector<KitchenItem>& items, std::uint64_t now);

}  // namespace mesalo::tickets
