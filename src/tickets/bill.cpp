/*
 * Lays out the customer's bill as ESC/POS instructions and hands it to deliver_paper for printing.
 * Money is shown with a comma decimal, and each label/value row is padded by character count, not
 * byte count, so accented names still line up at 48 columns. Composing only appends to the
 * builder, so an early return leaves the printer untouched.
 */
#include "tickets/bill.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "support/text.hpp"
#include "tickets/paper_delivery.hpp"

namespace mesalo::tickets {

std::string format_reais(double value) {
  std::string text = fmt::format("R$ {:.2f}", value);
  // fmt prints a '.' decimal point with no digit grouping, so this swap is the only change: 12.5
  // gives "R$ 12,50".
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::string format_two_column_row(std::string_view label, std::string_view value) {
  const std::size_t chars = text::char_count(label) + text::char_count(value);
  // Example: "2x Suco" (7) and "R$ 12,00" (8) get 33 blanks, 48 in all; a pair of 50 characters
  // gets a single blank and runs past the line.
  const std::size_t blanks = chars < kBillColumns ? kBillColumns - chars : 1;
  std::string row;
  row.reserve(label.size() + blanks + value.size());
  row.append(label).append(blanks, ' ').append(value);
  return row;
}

PrintResult compose_recibo(EscPosBuilder& printer, const Recibo& recibo) {
  const std::string double_rule(kBillColumns, '=');
  const std::string rule(kBillColumns, '-');
  const auto row = [&](std::string_view label, std::string_view value) {
    print_text_line(printer, format_two_column_row(label, value));
  };

  printer.initialise().justify(Justify::Centre);
  // Only text_size can fail here, and its check runs before any bytes are appended.
  if (auto sized = printer.text_size(2, 2); !sized) return sized;
  print_text_line(printer, recibo.title);
  if (auto sized = printer.text_size(1, 1); !sized) return sized;
  print_text_line(printer, double_rule);
  printer.justify(Justify::Left);
  print_text_line(printer, recibo.mesa ? fmt::format("{} {}  Mesa {}", recibo.data, recibo.hora, *recibo.mesa)
                                       : fmt::format("{} {}", recibo.data, recibo.hora));
  print_text_line(printer, rule);
  for (const ReciboItem& item : recibo.items) {
    row(fmt::format("{}x {}", item.quantidade, item.name), format_reais(item.preco_total));
  }
  print_text_line(printer, rule);
  row("Subtotal", format_reais(recibo.subtotal));
  // Discount and service lines appear only for positive amounts; the discount carries a leading
  // minus.
  if (recibo.desconto > 0) row("Desconto", fmt::format("- {}", format_reais(recibo.desconto)));
  if (recibo.taxa_servico > 0) row("Servico", format_reais(recibo.taxa_servico));
  print_text_line(printer, double_rule);
  printer.bold(true);
  row("TOTAL", format_reais(recibo.total));
  printer.bold(false);
  for (const ReciboPayment& payment : recibo.payments) row(payment.metodo, format_reais(payment.valor));
  print_text_line(printer, rule);
  // The protocol line prints only for an authorised NFC-e that carries a protocol.
  if (recibo.nfce_status == "autorizada" && recibo.nfce_protocolo) {
    printer.justify(Justify::Centre);
    print_text_line(printer, fmt::format("NFC-e: {}", *recibo.nfce_protocolo));
  }
  printer.justify(Justify::Centre);
  print_text_line(printer, fmt::format("MESALO - {}", kProductWebAddress));
  printer.feed_lines(2);
  return {};
}

PrintResult print_recibo(PrinterPort& port, std::string_view address, const Recibo& recibo) {
  return deliver_paper(port, address,
                       [&](EscPosBuilder& printer) { return compose_recibo(printer, recibo); });
}

PrintResult print_recibo(std::string_view address, const Recibo& recibo) {
  return print_recibo(system_printer_port(), address, recibo);
}

}  // namespace mesalo::tickets
