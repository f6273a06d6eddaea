/*
 * Builds the kitchen ticket's header as TicketLine values. build_ticket_header takes the customer
 * name from the first printed item, a label from the physical card number or the order number, and
 * the order time from the earliest parsable sent time. From these it chooses a table, counter or
 * order-card layout. Size-2 name lines are fitted to half the ticket width with shorten_name, and
 * the closing information line joins its pieces with " · " and adds the wait in bold once it
 * reaches a minute.
 */
#include "tickets/ticket_header.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/text.hpp"
#include "tickets/checked_math.hpp"
#include "tickets/local_time.hpp"
#include "tickets/text_layout.hpp"
#include "tickets/timestamp.hpp"

namespace mesalo::tickets {

namespace {

constexpr std::string_view kSeparator = " · ";

TicketLine bold_line(std::string text, unsigned size) {
  return TicketLine{{{std::move(text), true}}, false, size};
}

// The upper-cased title centred in exactly `width` characters (odd space to the right), or cut.
TicketLine title_line(const std::string& title, std::uint64_t width) {
  const std::string upper = text::to_upper(title);
  const std::uint64_t chars = text::char_count(upper);
  std::string centred;
  if (chars < width) {
    // Example: width 32 and "Cozinha" (7 characters) give 12 spaces on the left and 13 on the
    // right.
    const std::uint64_t left = (width - chars) / 2;
    centred.append(left, ' ').append(upper).append(width - chars - left, ' ');
  } else {
    centred = text::take_chars(upper, width);
  }
  return TicketLine{{{std::move(centred), true}}, true, 1};
}

enum class OrderKind { Table, Counter, OrderCard };

struct OrderTime {
  std::int64_t when;
  bool is_order_time;  // false: no item told when it was sent, so `when` is now
};

// Unparsable sent times are skipped and the earliest parsable one wins; with none, the current
// time stands in and no wait is shown.
OrderTime order_time(const std::vector<KitchenItem>& items, std::int64_t now) {
  std::optional<std::int64_t> earliest;
  for (const KitchenItem& item : items) {
    if (!item.enviado_em) continue;
    const auto sent = parse_iso8601_timestamp(*item.enviado_em);
    if (sent && (!earliest || *sent < *earliest)) earliest = sent;
  }
  return earliest ? OrderTime{*earliest, true} : OrderTime{now, false};
}

}  // namespace

std::uint64_t ticket_width(std::uint64_t colunas) {
  return std::max<std::uint64_t>(colunas, 32);
}

TicketLine new_header_text_line(std::string text) {
  return bold_line(std::move(text), 3);
}

std::vector<TicketLine> build_ticket_header(const KitchenTicket& ticket,
                                            const std::vector<KitchenItem>& items,
                                            std::uint64_t now_unsigned) {
  const std::uint64_t width = ticket_width(ticket.colunas);
  // Clamped so the signed arithmetic below never sees a negative now.
  const auto now = static_cast<std::int64_t>(std::min<std::uint64_t>(now_unsigned, INT64_MAX));

  std::optional<std::string> name;
  if (!items.empty() && items.front().nome_comanda) {
    const std::string_view trimmed = text::trim(*items.front().nome_comanda);
    if (!trimmed.empty()) name = std::string(trimmed);
  }

  std::optional<std::string> label = ticket.numero_comanda_fisica;
  // Without a physical card number, the order number is zero-padded to three digits, so 7 becomes
  // "007".
  if (!label && ticket.numero) label = fmt::format("{:03}", *ticket.numero);

  const OrderTime time = order_time(items, now);
  const std::string clock = format_local_clock(time.when);

  OrderKind kind = OrderKind::OrderCard;
  if (ticket.mesa) {
    kind = OrderKind::Table;
  } else if (ticket.origem == "balcao" || !label) {
    kind = OrderKind::Counter;
  }

  std::vector<TicketLine> lines;
  lines.push_back(title_line(ticket.title, width));

  const auto push_name_line = [&] {
    // Size-2 characters are twice as wide, so half the width in characters fits on the line.
    if (name) lines.push_back(bold_line(shorten_name(*name, width / 2), 2));
  };
  std::vector<std::string> info;
  switch (kind) {
    case OrderKind::Table:
      lines.push_back(bold_line(fmt::format("MESA {}", *ticket.mesa), 3));
      push_name_line();
      if (label) info.push_back(fmt::format("Comanda #{}", *label));
      break;
    case OrderKind::Counter:
      lines.push_back(new_header_text_line("BALCÃO"));
      push_name_line();
      if (ticket.numero) info.push_back(fmt::format("Pedido #{:03}", *ticket.numero));
      break;
    case OrderKind::OrderCard:
      // Compares colunas itself, not the widened width.
      if (ticket.colunas < 48) {
        lines.push_back(new_header_text_line("COMANDA"));
        if (name) {
          const std::string prefix = fmt::format("{}{}", *label, kSeparator);
          // Room left after the label prefix, floored at zero: width 32 and label "015" give a
          // 6-character prefix and leave 10 characters for the name.
          const std::uint64_t room = width / 2 - std::min<std::uint64_t>(width / 2, text::char_count(prefix));
          lines.push_back(bold_line(fmt::format("{}{}", prefix, shorten_name(*name, room)), 2));
        } else {
          lines.push_back(bold_line(*label, 2));
        }
      } else {
        lines.push_back(bold_line(fmt::format("COMANDA {}", *label), 3));
        push_name_line();
      }
      break;
  }
  info.push_back(clock);

  TicketLine info_line{{{fmt::format("{}", fmt::join(info, kSeparator)), false}}, false, 1};
  if (time.is_order_time) {
    const auto waited = checked_sub(now, time.when);
    // Only a parsed order time gives a wait. A sent time in the future, or one under 60 s old,
    // adds nothing; minutes are floored, so 150 s prints "ESPEROU 2 MIN".
    if (waited && *waited >= 60) {
      info_line.segments.push_back({std::string(kSeparator), false});
      info_line.segments.push_back({fmt::format("ESPEROU {} MIN", *waited / 60), true});
    }
  }
  lines.push_back(std::move(info_line));
  return lines;
}

}  // namespace mesalo::tickets
