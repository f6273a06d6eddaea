/*
 * Lays out the test page with a fixed 32-column rule, whatever the printer's width. It shows an
 * optional large printer number, the station name or a notice that none is chosen, and the
 * printer's name, address and date. A number shown without a station adds a prompt to choose one.
 * print_test_page adds the cut directly on the given builder, with no printer state check.
 */
#include "tickets/test_page.hpp"

#include <fmt/format.h>

#include "support/text.hpp"

namespace mesalo::tickets {

namespace {

constexpr std::size_t kTestPageColumns = 32;

// The trimmed text when present and not blank.
std::optional<std::string_view> not_blank(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

PrintResult compose_test_page(EscPosBuilder& printer, const TestPageContent& page) {
  const std::string rule(kTestPageColumns, '-');
  const auto praca = not_blank(page.praca);
  const auto name = not_blank(page.name);

  printer.initialise().justify(Justify::Centre);
  if (page.number) {
    print_text_line(printer, "IMPRESSORA");
    printer.bold(true);
    if (auto sized = printer.text_size(6, 6); !sized) return sized;
    print_text_line(printer, fmt::format("{}", *page.number));
    if (auto sized = printer.text_size(1, 1); !sized) return sized;
    printer.bold(false);
  }
  print_text_line(printer, "TESTE");
  print_text_line(printer, rule);
  if (praca) {
    // The station is printed enlarged and upper-cased, then the size returns to (1, 1) for the
    // rest of the page.
    if (auto sized = printer.text_size(2, 2); !sized) return sized;
    print_text_line(printer, text::to_upper(*praca));
    if (auto sized = printer.text_size(1, 1); !sized) return sized;
  } else {
    print_text_line(printer, "Sem praça escolhida");
  }
  print_text_line(printer, rule);
  printer.justify(Justify::Left);
  if (name) print_text_line(printer, fmt::format("Impressora: {}", *name));
  print_text_line(printer, fmt::format("Endereço: {}", page.address_line));
  print_text_line(printer, page.date);
  printer.line_feed();
  printer.justify(Justify::Centre);
  // E.g. number 3 without a station adds "No computador, escolha a praça" and "da impressora 3.".
  if (page.number && !praca) {
    print_text_line(printer, "No computador, escolha a praça");
    print_text_line(printer, fmt::format("da impressora {}.", *page.number));
    printer.line_feed();
  }
  print_text_line(printer, "Mesalo Impressão");
  print_text_line(printer, "Se esta folha saiu, está tudo certo.");
  printer.feed_lines(2);
  return {};
}

PrintResult print_test_page(EscPosBuilder& printer, const TestPageContent& page) {
  if (auto composed = compose_test_page(printer, page); !composed) return composed;
  return printer.print_and_cut();
}

}  // namespace mesalo::tickets
