/*
 * Tests print_kitchen_ticket on a fake printer port with a manual clock, comparing transcripts
 * with stored files or searching them for pieces. Tickets come from build_praca_tickets, and the
 * items to print are passed separately, so a paper can carry fewer items than its ticket holds.
 * Before opening, the port is asked for its kind and, for network and spooler printers, the
 * status. Paper out or cover open refuses the ticket at that point, while other statuses and open
 * or write errors leave the result to the transport. A width below 32 prints as 32, and one above
 * kMaxColunas is refused before any call to the port.
 */
#include "tickets/kitchen_ticket.hpp"

#include <gtest/gtest.h>

#include "support/escpos_transcript.hpp"
#include "support/fake_printer_port.hpp"
#include "support/golden_file.hpp"
#include "support/manual_clock.hpp"
#include "support/text.hpp"
#include "tickets/kitchen_item_fixtures.hpp"
#include "tickets/paper_delivery.hpp"
#include "tickets/praca_tickets.hpp"

namespace mesalo::tickets {
namespace {

using namespace fixtures;

// The clock stays at this instant for every print, so the header time and any waiting time worked
// out from send times do not depend on when the tests run.
constexpr std::int64_t kNow = 1741194420;  // 2025-03-05T17:07:00Z, 14:07 local

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct KitchenTicketTest : ::testing::Test {
  testing::FakePrinterPort port;
  testing::ManualClock clock = testing::ManualClock::at_unix_seconds(kNow);

  // A new recording sink per print keeps earlier prints out of the transcript. The port's call log
  // is not reset here.
  std::string print(const KitchenTicket& ticket, const std::vector<KitchenItem>& items,
                    const std::optional<std::string>& extra = std::nullopt) {
    port.sink = std::make_shared<testing::RecordingSink>();
    const auto printed = print_kitchen_ticket(port, clock, ticket, items, extra);
    EXPECT_TRUE(printed) << printed.error();
    return testing::escpos_transcript(port.sink->bytes());
  }
};

// One bar ticket: the port is asked for its kind, then its status, then opened, and the whole
// ticket goes out in one flush.
TEST_F(KitchenTicketTest, WorkedExample) {
  const auto tickets = build_praca_tickets(worked_example_items(32));
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(print(tickets[0], tickets[0].items),
            testing::read_test_file("tickets/golden/kitchen_worked_example.txt"));
  EXPECT_EQ(port.calls, (std::vector<std::string>{"kind 127.0.0.1:9100", "status 127.0.0.1:9100",
                                                  "open 127.0.0.1:9100"}));
  EXPECT_EQ(port.sink->flushes, 1u);
}

// A sale with starters and mains at the kitchen and drinks at the bar, one synchronisation group,
// a table note long enough to wrap and a dish name longer than the paper.
TEST_F(KitchenTicketTest, SplitOrderWithReadyTogetherLinesAndWrappedNotes) {
  // The sale's shared fields are set once on base and copied into each item. Padded and blank
  // texts are kept as given, so the stored transcript records how they print.
  KitchenItem base = item("v9", "cozinha", "");
  base.praca_nome = "Cozinha";
  base.grupo_sincronizacao = "quentes";
  base.numero_comanda_fisica = "B12";
  base.numero = 301;
  base.nome_comanda = "  Carlos Eduardo de Menezes Albuquerque  ";
  base.funcionario = "   ";
  base.observacao_venda =
      "Cliente alérgico a camarão; trazer talheres extras e guardanapos, por favor. "
      "Aniversário! Código-de-reserva-sem-espaços-0123456789-ABCDEFGH";
  base.colunas = 48;
  base.enviado_em = "2025-03-05T16:50:00Z";

  KitchenItem bolinho = course(base, "entrada");
  bolinho.nome = "Bolinho de bacalhau";
  bolinho.quantidade = 6;
  bolinho.observacao = "  bem crocante  ";
  KitchenItem picanha = base;
  picanha.nome = "Picanha na chapa com alho, farofa de ovos, vinagrete e arroz branco soltinho";
  picanha.opcoes = {"Ponto: mal passada", "Sem cebola"};
  picanha.observacao = "   ";
  picanha.enviado_em = "2025-03-05T16:55:00Z";
  KitchenItem caipirinha = base;
  caipirinha.praca_id = "bar";
  caipirinha.praca_nome = "Bar";
  caipirinha.nome = "Caipirinha de limão";
  caipirinha.quantidade = 2;
  caipirinha.enviado_em.reset();

  // The starter and the main share the kitchen, so that station splits into two papers, plus one
  // for the bar. Ready-together lines are keyed by position in this sorted list, and only tickets
  // with a key get the extra line.
  const auto tickets = build_praca_tickets({picanha, caipirinha, bolinho});
  const auto lines = build_ready_together_lines(tickets);
  std::string printed;
  for (std::size_t i = 0; i < tickets.size(); ++i) {
    const auto extra = lines.contains(i) ? std::optional<std::string>(lines.at(i)) : std::nullopt;
    printed += "=== " + tickets[i].title + "\n" + print(tickets[i], tickets[i].items, extra);
  }
  testing::expect_golden(printed, "tickets/golden/kitchen_split_order.txt");
}

// A narrow printer: the compact order-card lines, the customer's name shortened to fit.
TEST_F(KitchenTicketTest, OrderCardOnANarrowPrinter) {
  KitchenItem burger = item("v3", "chapa", "Hambúrguer artesanal duplo com cheddar e bacon");
  burger.praca_nome = "Chapa";
  burger.numero_comanda_fisica = "A7";
  burger.numero = 12;
  burger.origem = "salao";
  burger.nome_comanda = "Maria Clara Souza";
  burger.funcionario = "Rafa";
  burger.observacao = "Pão sem gergelim, carne bem passada";
  burger.observacao_venda = "Levar à mesa externa";
  burger.colunas = 32;
  burger.enviado_em = "2025-03-05T14:06:30-03:00";  // 30 s ago: no waiting part yet
  const auto ticket = build_praca_tickets({burger}).front();
  testing::expect_golden(print(ticket, ticket.items), "tickets/golden/kitchen_order_card_32.txt");
}

// The ticket holds both drinks but only the gin is passed, so only it is printed. Item names come
// out in capitals.
TEST_F(KitchenTicketTest, OnlyTheGivenItemsArePrinted) {
  auto tickets = build_praca_tickets(worked_example_items(32));
  const std::vector<KitchenItem> claimed = {tickets[0].items[1]};
  const std::string printed = print(tickets[0], claimed);
  EXPECT_EQ(printed.find("CAIPIRINHA"), std::string::npos);
  EXPECT_NE(printed.find("1x GIN TÔNICA"), std::string::npos);
}

// With no items, the two rules meet with nothing between them. The order number 45 is padded to
// three digits as #045, and the station name sits centred in a reverse band filling the 32
// columns.
TEST_F(KitchenTicketTest, NoItemsPrintsHeaderRulesAndFooter) {
  const auto ticket = build_praca_tickets(worked_example_items(32))[0];
  const std::string rule = repeat("─", 32);
  EXPECT_EQ(print(ticket, {}),
            "[init][codepage 2][feed-units 160][left][size 1x1][reverse][bold]              BAR              "
            " [/bold]\n"
            "[/reverse][size 3x3][bold]MESA 12[/bold]\n"
            "[size 1x1]Comanda #045 · 14:07\n"  // no customer name: it comes from the items
            "[size 1x1]" +
                rule + "\n" + rule +
                "\n"
                "[center]Mesalo · atendente Exemplo\n"
                "[feed 2][cut]\n");
}

// Only the first item's table note is read. Set on the second item it prints nothing, and after
// the swap it appears in a box. On 48 columns each box line is 48 characters: a corner, 46 rules
// and a corner. The note line is the border and a blank, 20 note characters, 24 blanks, a blank
// and the border.
TEST_F(KitchenTicketTest, TableNoteComesOnlyFromTheFirstItem) {
  auto items = worked_example_items(48);
  items[1].observacao_venda = "Mesa perto da janela";
  auto ticket = build_praca_tickets(items)[0];
  EXPECT_EQ(print(ticket, ticket.items).find("OBS DA MESA"), std::string::npos);
  std::swap(ticket.items[0], ticket.items[1]);
  const std::string box = "\n┌" + repeat("─", 46) + "┐\n[bold]│ OBS DA MESA" + std::string(33, ' ') +
                          " │\n[/bold]│ Mesa perto da janela" + std::string(24, ' ') + " │\n└" +
                          repeat("─", 46) + "┘\n";
  const std::string printed = print(ticket, ticket.items);
  EXPECT_NE(printed.find(box), std::string::npos) << printed;
}

// Dish names, notes and names come from outside; a command byte in them must print as "?".
TEST_F(KitchenTicketTest, CommandBytesInOutsideTextAreNeutralised) {
  // Control bytes in the dish name, options and item note become question marks, while the
  // printable bytes next to them stay. Item names are still put in capitals.
  auto items = worked_example_items(32);
  items[0].nome = "Caipi\x1B@rinha\x1DV";
  items[0].opcoes = {"gelo\x10\x14\x01"};
  items[0].observacao = "sem\x1Bp\x30\x19\x19 açúcar";
  auto ticket = build_praca_tickets(items)[0];
  // The attendant name is a ticket field, so it is set on the built ticket rather than on an item.
  ticket.funcionario =
      "Ex\x1B"
      "d\x09";
  const std::string printed = print(ticket, ticket.items);  // decodes: no stray command or control byte
  EXPECT_NE(printed.find("2x CAIPI?@RINHA?V"), std::string::npos);
  EXPECT_NE(printed.find("  + gelo???"), std::string::npos);
  EXPECT_NE(printed.find("[/reverse] sem?p0?? açúcar"), std::string::npos);
}

// Paper out and cover open refuse for both network and spooler printers: the status query is the
// last call and nothing is written. Unreachable and no-status results go on to open the port.
TEST_F(KitchenTicketTest, PaperOutAndCoverOpenAreRefusedBeforeOpening) {
  const auto ticket = build_praca_tickets(worked_example_items(32))[0];
  const struct {
    PrinterKind kind;
    std::uint8_t status;
    std::optional<std::string> error;
  } cases[] = {
      {PrinterKind::Network, printers::kStatusPaperOut, "A impressora está sem papel"},
      {PrinterKind::Network, printers::kStatusCoverOpen, "A tampa da impressora está aberta"},
      {PrinterKind::Spooler, printers::kStatusPaperOut, "A impressora está sem papel"},
      {PrinterKind::Spooler, printers::kStatusCoverOpen, "A tampa da impressora está aberta"},
      {PrinterKind::Network, printers::kStatusUnreachable, std::nullopt},  // the transport decides
      {PrinterKind::Network, printers::kStatusNoStatus, std::nullopt},
      {PrinterKind::Spooler, printers::kStatusNoStatus, std::nullopt},  // spooler could not be asked
  };
  for (const auto& c : cases) {
    testing::FakePrinterPort fresh;
    fresh.kinds[ticket.address] = c.kind;
    fresh.status = c.status;
    const auto result = print_kitchen_ticket(fresh, clock, ticket, ticket.items, std::nullopt);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.error);
      EXPECT_EQ(fresh.calls.back(), "status " + ticket.address);  // never opened
      EXPECT_EQ(fresh.sink->write_calls, 0u);
    } else {
      EXPECT_TRUE(result);
      EXPECT_EQ(fresh.calls.back(), "open " + ticket.address);
    }
  }
}

// USB and serial printers get no status query, so even a paper-out status does not stop the print.
TEST_F(KitchenTicketTest, UsbAndSerialPrintersAreNotAsked) {
  const auto ticket = build_praca_tickets(worked_example_items(32))[0];
  port.kinds[ticket.address] = PrinterKind::UsbOrSerial;
  port.status = printers::kStatusPaperOut;
  EXPECT_TRUE(print_kitchen_ticket(port, clock, ticket, ticket.items, std::nullopt));
  EXPECT_EQ(port.calls, (std::vector<std::string>{"kind " + ticket.address, "open " + ticket.address}));
}

// The open error and then a write error come back unchanged, and the failed write leaves the sink
// unflushed. The second print reuses the sink already on the port.
TEST_F(KitchenTicketTest, TransportFailuresComeBackUnchanged) {
  const auto ticket = build_praca_tickets(worked_example_items(32))[0];
  port.open_error = "IO error: Connection refused (os error 111)";
  EXPECT_EQ(print_kitchen_ticket(port, clock, ticket, ticket.items, std::nullopt).error(),
            "IO error: Connection refused (os error 111)");
  port.open_error.reset();
  port.sink->fail_write_at = 5;
  EXPECT_EQ(print_kitchen_ticket(port, clock, ticket, ticket.items, std::nullopt).error(),
            "IO error: Broken pipe (os error 32)");
  EXPECT_EQ(port.sink->flushes, 0u);
}

// A width of 20 gives the same paper as 32, so any narrower width is raised to 32.
TEST_F(KitchenTicketTest, WidthIsAtLeast32AndAtMost65539Columns) {
  auto narrow = build_praca_tickets(worked_example_items(20))[0];
  EXPECT_EQ(print(narrow, narrow.items),
            testing::read_test_file("tickets/golden/kitchen_worked_example.txt"));

  // At the largest width, every rule and box line must be exactly kMaxColunas characters.
  auto widest = build_praca_tickets(worked_example_items(kMaxColunas))[0];
  widest.items[0].observacao_venda = "nota";
  const auto lines = testing::escpos_lines([&] {
    print(widest, widest.items);
    return port.sink->bytes();
  }());
  // The rules and every line of the table note's box are exactly as wide as the paper.
  std::size_t full_width_lines = 0;
  for (const auto& line : lines) {
    // A leading size or bold tag is stripped so that the first printed character can be tested.
    const std::string_view body =
        std::string_view(line).starts_with("[size 1x1]") ? std::string_view(line).substr(10)
        : std::string_view(line).starts_with("[bold]")   ? std::string_view(line).substr(6)
        : std::string_view(line).starts_with("[/bold]")  ? std::string_view(line).substr(7)
                                                         : std::string_view(line);
    if (body.starts_with("─") || body.starts_with("┌") || body.starts_with("│") || body.starts_with("└")) {
      EXPECT_EQ(text::char_count(body), kMaxColunas) << body.substr(0, 20);
      ++full_width_lines;
    }
  }
  EXPECT_EQ(full_width_lines, 6u);  // two rules, box top, heading, note, box bottom

  // One column more is refused with the width in the message, before any call to the port.
  auto too_wide = widest;
  too_wide.colunas = kMaxColunas + 1;
  testing::FakePrinterPort untouched;
  const auto refused = print_kitchen_ticket(untouched, clock, too_wide, too_wide.items, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("65540"), std::string::npos);
  EXPECT_TRUE(untouched.calls.empty());  // refused before the printer is contacted
}

}  // namespace
}  // namespace mesalo::tickets
