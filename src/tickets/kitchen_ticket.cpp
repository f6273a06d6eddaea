/*
 * Writes a kitchen ticket as printer commands: header lines from build_ticket_header, a rule, the
 * items with their options and notes, the sale's table note in a drawn box, an optional
 * ready-together line, a closing rule and a footer naming the attendant. print_kitchen_ticket
 * refuses an oversized colunas, then lets deliver_paper check the printer, open its transport, run
 * compose_kitchen_ticket and add the cut. A failing text_size or header line stops composition,
 * and its error is returned unchanged.
 */
#include "tickets/kitchen_ticket.hpp"

#include <fmt/format.h>

#include "support/text.hpp"
#include "tickets/paper_delivery.hpp"
#include "tickets/text_layout.hpp"
#include "tickets/ticket_header.hpp"

namespace mesalo::tickets {

namespace {

constexpr std::string_view kRuleChar = "─";
constexpr std::string_view kBoxSide = "│";

// reserve counts bytes, not characters: 48 copies of the three-byte kRuleChar reserve 144.
std::string repeat(std::string_view piece, std::uint64_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::uint64_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The size stays at line.size after the line, so the caller must reset it. Reverse wraps the whole
// line, and bold wraps each marked segment.
PrintResult print_header_line(EscPosBuilder& printer, const TicketLine& line) {
  if (auto sized = printer.text_size(line.size, line.size); !sized) return sized;
  if (line.inverted) printer.reverse(true);
  for (const TicketSegment& segment : line.segments) {
    if (segment.bold) printer.bold(true);
    printer.text(segment.text);
    if (segment.bold) printer.bold(false);
  }
  printer.line_feed();
  if (line.inverted) printer.reverse(false);
  return {};
}

// Quantity and upper-cased name go out bold at text size (1, 2). Options follow at (1, 1) in plain
// weight, each after "  + ".
PrintResult print_item(EscPosBuilder& printer, const KitchenItem& item) {
  printer.bold(true);
  if (auto sized = printer.text_size(1, 2); !sized) return sized;
  print_text_line(printer, fmt::format("{}x {}", item.quantidade, text::to_upper(item.nome)));
  if (auto sized = printer.text_size(1, 1); !sized) return sized;
  printer.bold(false);
  for (const std::string& opcao : item.opcoes) print_text_line(printer, fmt::format("  + {}", opcao));
  // An absent or whitespace-only note prints nothing. Otherwise a reverse bold " OBS " label
  // starts the line and the trimmed note follows on it.
  if (item.observacao) {
    const std::string_view note = text::trim(*item.observacao);
    if (!note.empty()) {
      printer.text("  ").reverse(true).bold(true).text(" OBS ").bold(false).reverse(false);
      print_text_line(printer, fmt::format(" {}", note));
    }
  }
  return {};
}

// "│ {text padded to width - 4} │".
std::string boxed(std::string_view text, std::uint64_t width) {
  // Pads by char_count, not bytes: width 10 and "abc" give inner 6, three spaces, and "│ abc
  // │", ten characters. Text of inner characters or more gets no padding and is not cut.
  const std::uint64_t inner = width - 4;
  const std::uint64_t chars = text::char_count(text);
  std::string line = fmt::format("{} {}", kBoxSide, text);
  if (chars < inner) line.append(inner - chars, ' ');
  return fmt::format("{} {}", line, kBoxSide);
}

void print_table_note(EscPosBuilder& printer, const std::string& note, std::uint64_t width) {
  // width - 2 bars plus two corners make each frame line width characters, as wide as the boxed
  // lines between them.
  const std::string bar = repeat(kRuleChar, width - 2);
  printer.line_feed();
  print_text_line(printer, fmt::format("┌{}┐", bar));
  printer.bold(true);
  print_text_line(printer, boxed("OBS DA MESA", width));
  printer.bold(false);
  for (const std::string& line : wrap_words(note, width - 4)) print_text_line(printer, boxed(line, width));
  print_text_line(printer, fmt::format("└{}┘", bar));
}

}  // namespace

PrintResult check_ticket_width(std::uint64_t colunas) {
  // The limit is inclusive: 65539 passes and 65540 is refused.
  if (colunas <= kMaxColunas) return {};
  return std::unexpected(fmt::format("A impressora tem {} colunas, mais do que as {} que um ticket aceita",
                                     colunas, kMaxColunas));
}

PrintResult compose_kitchen_ticket(EscPosBuilder& printer, const KitchenTicket& ticket,
                                   const std::vector<KitchenItem>& items,
                                   const std::optional<std::string>& extra, std::uint64_t now) {
  // Refused before initialise, so nothing reaches the builder.
  if (auto fits = check_ticket_width(ticket.colunas); !fits) return fits;
  const std::uint64_t width = ticket_width(ticket.colunas);
  const std::string rule = repeat(kRuleChar, width);

  printer.initialise();
  static constexpr std::uint8_t kOpeningFeed[] = {0x1B, 0x4A, 0xA0};  // ESC J 160: clear of the tear bar
  printer.raw(kOpeningFeed);
  const std::vector<TicketLine> header = build_ticket_header(ticket, items, now);
  printer.justify(Justify::Left);
  for (const TicketLine& line : header) {
    if (auto printed = print_header_line(printer, line); !printed) return printed;
  }
  // Resets the size left by the last header line before the rule and items.
  if (auto sized = printer.text_size(1, 1); !sized) return sized;
  print_text_line(printer, rule);

  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) printer.line_feed();
    if (auto printed = print_item(printer, items[i]); !printed) return printed;
  }
  // Only the first item's observacao_venda is read, and an empty item list prints no note.
  if (!items.empty() && items.front().observacao_venda) {
    print_table_note(printer, *items.front().observacao_venda, width);
  }
  if (extra) {
    printer.line_feed();
    print_text_line(printer, *extra);
  }
  print_text_line(printer, rule);

  printer.justify(Justify::Centre);
  // An absent or blank funcionario leaves the footer as just "Mesalo".
  const std::string_view attendant =
      ticket.funcionario ? text::trim(*ticket.funcionario) : std::string_view{};
  print_text_line(
      printer, attendant.empty() ? std::string("Mesalo") : fmt::format("Mesalo · atendente {}", attendant));
  printer.feed_lines(2);
  return {};
}

PrintResult print_kitchen_ticket(PrinterPort& port, const Clock& clock, const KitchenTicket& ticket,
                                 const std::vector<KitchenItem>& items,
                                 const std::optional<std::string>& extra) {
  // Refused before the printer is contacted.
  if (auto fits = check_ticket_width(ticket.colunas); !fits) return fits;
  // The clock is read inside the callback, so after the printer check and after the transport
  // opened.
  return deliver_paper(port, ticket.address, [&](EscPosBuilder& printer) {
    return compose_kitchen_ticket(printer, ticket, items, extra, unix_seconds(clock.now()));
  });
}

PrintResult print_kitchen_ticket(const KitchenTicket& ticket, const std::vector<KitchenItem>& items,
                                 const std::optional<std::string>& extra) {
  return print_kitchen_ticket(system_printer_port(), system_clock(), ticket, items, extra);
}

}  // namespace mesalo::tickets
