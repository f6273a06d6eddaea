/*
 * Checks the kitchen ticket header built from a ticket, its items and a fixed now. The header has
 * an inverted title bar, a large line for the table, counter or order card, a name line, and a
 * small line with order number, sent time and waiting minutes. show() flattens each TicketLine
 * into text, so whole headers compare as string lists. The fixture starts with one bar item
 * carrying a name, the title "Bar" and 32 columns, and each test changes fields before it builds
 * the header.
 */
#include "tickets/ticket_header.hpp"

#include <gtest/gtest.h>

#include "tickets/kitchen_item_fixtures.hpp"

namespace mesalo::tickets {
namespace {

using namespace fixtures;

constexpr std::uint64_t kNow = 1714575840;  // 2024-05-01T15:04:00Z, 12:04 local

// The line as text: bold runs in *stars*, size and reverse as a prefix.
std::string show(const TicketLine& line) {
  // Size comes first as "s1".."s3", then "i" if reversed; bold segments are then wrapped in stars,
  // as in "s1i *BAR*".
  std::string out = "s" + std::to_string(line.size) + (line.inverted ? "i " : " ");
  for (const auto& s : line.segments) out += s.bold ? "*" + s.text + "*" : s.text;
  return out;
}

std::vector<std::string> show(const std::vector<TicketLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(show(l));
  return out;
}

using Shown = std::vector<std::string>;

struct HeaderTest : ::testing::Test {
  KitchenTicket ticket;
  std::vector<KitchenItem> items;

  void SetUp() override {
    KitchenItem first = item("v1", "bar", "Caipirinha", 2);
    first.nome_comanda = "Ana Paula";
    items = {first};
    ticket.title = "Bar";
    ticket.colunas = 32;
  }
  // The header is always built at kNow, so waiting minutes and the shown time come from that
  // instant.
  std::vector<std::string> header() const { return show(build_ticket_header(ticket, items, kNow)); }
};

TEST_F(HeaderTest, TableWithOrderNumberAndWaitingTime) {
  ticket.mesa = 12;
  ticket.numero = 45;
  ticket.colunas = 48;
  items[0].enviado_em = "2024-05-01T15:01:00Z";
  const auto lines = build_ticket_header(ticket, items, kNow);
  // At 48 columns "BAR" leaves 45 spaces: 22 on the left and 23 on the right. The order number is
  // padded to three digits, and sent at 15:01 against now at 15:04 gives 3 minutes.
  EXPECT_EQ(show(lines), (Shown{"s1i *                      BAR                       *", "s3 *MESA 12*",
                                "s2 *Ana Paula*", "s1 Comanda #045 · 12:01 · *ESPEROU 3 MIN*"}));
  EXPECT_EQ(lines[3].segments.size(), 3u);  // the separator is a plain segment of its own
}

TEST_F(HeaderTest, WaitingStartsAtAFullMinute) {
  ticket.mesa = 1;
  items[0].enviado_em = "2024-05-01T15:03:01Z";
  // 15:03:01 is 59 seconds before now, under a full minute, so no waiting part is shown.
  EXPECT_EQ(header().back(), "s1 12:03");
  items[0].enviado_em = "2024-05-01T15:03:00Z";
  // Exactly 60 seconds counts as one minute.
  EXPECT_EQ(header().back(), "s1 12:03 · *ESPEROU 1 MIN*");
  items[0].enviado_em = "2024-05-01T15:05:00Z";  // sent after now: no waiting part
  EXPECT_EQ(header().back(), "s1 12:05");
}

TEST_F(HeaderTest, TheEarliestReadableItemTimeCountsAndNoTimeShowsNow) {
  ticket.mesa = 1;
  items.push_back(sent_at(item("v1", "bar", "Suco"), "2024-05-01T14:00:00Z"));
  items.push_back(sent_at(item("v1", "bar", "Água"), "garbage"));
  // The 14:00 item is the earliest readable time: 64 minutes before 15:04. The unreadable
  // "garbage" time is skipped.
  EXPECT_EQ(header().back(), "s1 11:00 · *ESPEROU 64 MIN*");
  items.resize(1);
  // An item with no time falls back to now, and no waiting part is shown.
  EXPECT_EQ(header().back(), "s1 12:04");                           // now, and never a waiting part
  items[0].enviado_em = "1970-01-01T00:00:00+9223372036854775807";  // overflows: no time
  // An offset too large to apply is treated like no time at all.
  EXPECT_EQ(header().back(), "s1 12:04");
}

TEST_F(HeaderTest, TitleIsUpperCasedCentredOrCut) {
  ticket.title = "Cozinha · Entrada";
  ticket.colunas = 48;
  // The 17-character title leaves 31 spaces at 48 columns: 15 left and 16 right, the odd one going
  // right.
  EXPECT_EQ(header()[0], "s1i *" + std::string(15, ' ') + "COZINHA · ENTRADA" + std::string(16, ' ') + "*");
  ticket.title = std::string(60, 'x');
  // A title longer than the width is cut to exactly the width.
  EXPECT_EQ(header()[0], "s1i *" + std::string(48, 'X') + "*");
  ticket.title = "praça";
  ticket.colunas = 20;  // at least 32 columns
  // 20 columns are raised to 32. "PRAÇA" counts as 5 characters, leaving 27 spaces: 13 and 14.
  EXPECT_EQ(header()[0], "s1i *" + std::string(13, ' ') + "PRAÇA" + std::string(14, ' ') + "*");
  ticket.title = "";
  // An empty title still prints a full-width reversed bar.
  EXPECT_EQ(header()[0], "s1i *" + std::string(32, ' ') + "*");
}

TEST_F(HeaderTest, CounterLayouts) {
  ticket.origem = "balcao";
  ticket.numero_comanda_fisica = "A7";  // a counter order shows no order card
  ticket.numero = 7;
  // A counter order shows BALCÃO and labels its number "Pedido" in place of "Comanda"; the
  // physical card number is ignored.
  EXPECT_EQ(header(), (Shown{"s1i *" + std::string(14, ' ') + "BAR" + std::string(15, ' ') + "*",
                             "s3 *BALCÃO*", "s2 *Ana Paula*", "s1 Pedido #007 · 12:04"}));
  ticket.origem = "delivery";
  ticket.numero_comanda_fisica.reset();
  ticket.numero.reset();
  items[0].nome_comanda = "   ";
  // Delivery gets the same BALCÃO line. A name of only blanks drops the name line, and with no
  // number the last line is the time alone.
  EXPECT_EQ(header(), (Shown{"s1i *" + std::string(14, ' ') + "BAR" + std::string(15, ' ') + "*",
                             "s3 *BALCÃO*", "s1 12:04"}));
}

TEST_F(HeaderTest, OrderCardCompactBelow48Columns) {
  ticket.numero_comanda_fisica = "A7";
  ticket.numero = 45;
  items[0].nome_comanda = "Maria Clara Souza";
  const auto lines = header();
  // Below 48 columns the card number joins the name, and the name gets half of 32 columns, 16. "A7
  // · " takes 5, leaving 11, and "Maria Souza" is exactly 11.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (Shown{"s3 *COMANDA*", "s2 *A7 · Maria Souza*", "s1 12:04"}));
  items[0].nome_comanda.reset();
  EXPECT_EQ(header()[2], "s2 *A7*");
  ticket.numero_comanda_fisica = std::string(20, '9');  // no room left for the name
  items[0].nome_comanda = "Maria";
  // 20 digits plus " · " already pass 16 characters, so the name gets no room and only the
  // separator remains.
  EXPECT_EQ(header()[2], "s2 *" + std::string(20, '9') + " · *");
}

TEST_F(HeaderTest, OrderCardAt48ColumnsAndNumberedLabel) {
  ticket.colunas = 48;
  ticket.numero = 1234;
  const auto lines = header();
  // At 48 columns the order number goes on the big COMANDA line and the name gets a line of its
  // own.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (Shown{"s3 *COMANDA 1234*", "s2 *Ana Paula*", "s1 12:04"}));
}

TEST_F(HeaderTest, NameLinesGetHalfTheWidth) {
  ticket.mesa = 3;
  items[0].nome_comanda = "Bartolomeu Gusmão de Albuquerque";
  ticket.colunas = 44;
  // At 44 columns the name gets 22, which "Bartolomeu Albuquerque" fills exactly.
  EXPECT_EQ(header()[2], "s2 *Bartolomeu Albuquerque*");  // 22 characters
  ticket.colunas = 42;
  // At 42 columns the limit is 21, one short, so the last name becomes an initial.
  EXPECT_EQ(header()[2], "s2 *Bartolomeu A.*");
  ticket.colunas = 0;  // 32 columns: 16
  items[0].nome_comanda = "Bartolomeu Gusmão";
  // "Bartolomeu Gusmão" is 17 characters, one over 16, so it becomes "Bartolomeu G.".
  EXPECT_EQ(header()[2], "s2 *Bartolomeu G.*");
}

TEST_F(HeaderTest, NoItemsMeansNoNameAndNowAsTheTime) {
  ticket.mesa = 3;
  items.clear();
  // With no items there is no name line, and the time shown is now.
  EXPECT_EQ(header(), (Shown{"s1i *" + std::string(14, ' ') + "BAR" + std::string(15, ' ') + "*",
                             "s3 *MESA 3*", "s1 12:04"}));
}

}  // namespace
}  // namespace mesalo::tickets
