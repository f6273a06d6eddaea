/*
 * Tests how build_praca_tickets splits a batch of items into one ticket per sale and station and
 * orders those tickets. Tests also how build_ready_together_lines finds, for each ticket, the
 * other stations of the same sale and synchronisation group. Tickets are ordered by their earliest
 * readable send time, then by sale and station id, and within a ticket items keep batch order. A
 * station holding both starters and mains gets two tickets, starters first. Ready-together lines
 * are keyed by position in the sorted ticket list.
 */
#include "tickets/praca_tickets.hpp"

#include <gtest/gtest.h>

#include "tickets/kitchen_item_fixtures.hpp"

namespace mesalo::tickets {
namespace {

using namespace fixtures;

// Pairs sale id with title so each check sees both the grouping and the name printed.
std::vector<std::string> titles(const std::vector<KitchenTicket>& tickets) {
  std::vector<std::string> out;
  for (const auto& t : tickets) out.push_back(t.venda_id + ":" + t.title);
  return out;
}

std::vector<std::string> names(const KitchenTicket& ticket) {
  std::vector<std::string> out;
  for (const auto& i : ticket.items) out.push_back(i.nome);
  return out;
}

using Titles = std::vector<std::string>;

TEST(BuildPracaTickets, EmptyBatchGivesNothing) {
  EXPECT_TRUE(build_praca_tickets({}).empty());
  EXPECT_TRUE(build_ready_together_lines({}).empty());
}

// Without send times the order is by sale, then by station id. Picanha comes before Farofa because
// items keep their batch order.
TEST(BuildPracaTickets, OneTicketPerSaleAndStationInKeyOrder) {
  const auto tickets = build_praca_tickets({
      item("v2", "grill", "Picanha"),
      item("v1", "grill", "Costela"),
      item("v1", "bar", "Suco"),
      item("v2", "grill", "Farofa"),
  });
  EXPECT_EQ(titles(tickets), (Titles{"v1:bar", "v1:grill", "v2:grill"}));
  EXPECT_EQ(names(tickets[2]), (std::vector<std::string>{"Picanha", "Farofa"}));
}

// Only the exact text entrada marks a starter, so Risoto goes with the mains.
TEST(BuildPracaTickets, StartersMixedWithMainsGetTheirOwnTicketFirst) {
  auto first = course(item("v1", "cozinha", "Pão de alho"), "entrada");
  first.mesa = 7;
  first.funcionario = "Rita";
  const auto tickets = build_praca_tickets({
      first, item("v1", "cozinha", "Picanha"), course(item("v1", "cozinha", "Bolinho"), "entrada"),
      course(item("v1", "cozinha", "Risoto"), "Entrada"),  // not exactly "entrada": a main dish
  });
  ASSERT_EQ(titles(tickets), (Titles{"v1:cozinha · Entrada", "v1:cozinha · Principal"}));
  EXPECT_EQ(names(tickets[0]), (std::vector<std::string>{"Pão de alho", "Bolinho"}));
  EXPECT_EQ(names(tickets[1]), (std::vector<std::string>{"Picanha", "Risoto"}));
  // Both papers carry the group's first item's header fields.
  for (const auto& t : tickets) {
    EXPECT_EQ(t.mesa, 7);
    EXPECT_EQ(t.funcionario, "Rita");
  }
}

// With no mains there is nothing to tell apart, so no course suffix is added.
TEST(BuildPracaTickets, OnlyStartersKeepThePlainStationName) {
  const auto tickets = build_praca_tickets({course(item("v1", "cozinha", "Bolinho"), "entrada")});
  EXPECT_EQ(titles(tickets), Titles{"v1:cozinha"});
}

// A ticket's time is its earliest readable send time. Sale d reads 12:00 UTC from the offset time,
// earlier than its 13:00 item, so it leads. b and e tie and keep key order. a, with no time, and
// c, with an unreadable one, come last in key order.
TEST(BuildPracaTickets, SortsByEarliestReadableSendTimeAndPutsUnreadableLast) {
  const auto tickets = build_praca_tickets({
      item("a", "bar", "Sem hora"),
      sent_at(item("b", "bar", "Tarde"), "2024-05-01T12:30:00Z"),
      sent_at(item("c", "bar", "Ilegível"), "ontem"),
      sent_at(item("d", "bar", "Cedo"), "2024-05-01T09:00:00-03:00"),  // 12:00 UTC
      sent_at(item("d", "bar", "Depois"), "2024-05-01T13:00:00Z"),
      sent_at(item("e", "bar", "Empate"), "2024-05-01T12:30:00Z"),
  });
  EXPECT_EQ(titles(tickets), (Titles{"d:bar", "b:bar", "e:bar", "a:bar", "c:bar"}));
}

TEST(BuildPracaTickets, SendTimesBeatStationKeyOrderWithinASale) {
  const auto tickets = build_praca_tickets({
      sent_at(item("v1", "a-bar", "Suco"), "2024-05-01T12:31:00Z"),
      sent_at(item("v1", "b-grill", "Picanha"), "2024-05-01T12:30:00Z"),
  });
  EXPECT_EQ(titles(tickets), (Titles{"v1:b-grill", "v1:a-bar"}));
}

// Titles show station names, but grouping uses the station ids b and k. Each ticket lists the
// other station's items as quantity x name, joined by commas within a station, with the station
// name in brackets.
TEST(ReadyTogetherLines, ListsTheOtherStationsOfTheSameGroupAndSale) {
  const auto tickets = build_praca_tickets({
      with_station(item("v1", "k", "Picanha", 2), "Cozinha", "g1"),
      with_station(item("v1", "b", "Caipirinha", 1), "Bar", "g1"),
      with_station(item("v1", "b", "Suco", 2), "Bar", "g1"),
  });
  ASSERT_EQ(titles(tickets), (Titles{"v1:Bar", "v1:Cozinha"}));
  const auto lines = build_ready_together_lines(tickets);
  EXPECT_EQ(lines, (ReadyTogetherLines{{0, "Ficar pronto junto com: 2x Picanha (Cozinha)"},
                                       {1, "Ficar pronto junto com: 1x Caipirinha, 2x Suco (Bar)"}}));
}

// The Bar, Café and second-sale tickets share no group within their sale, so none gets a line. The
// two kitchen papers count as one station: Doces lists both as one entry, and each kitchen paper
// lists only Doces.
TEST(ReadyTogetherLines, SplitTicketsOfOneStationFormOneEntryAndNeverListEachOther) {
  const auto tickets = build_praca_tickets({
      with_station(course(item("v1", "k", "Bolinho", 1), "entrada"), "Cozinha", "g"),
      with_station(item("v1", "k", "Picanha", 2), "Cozinha", "g"),
      with_station(item("v1", "d", "Pudim", 1), "Doces", "g"),
      with_station(item("v1", "b", "Suco", 1), "Bar", "outro"),  // another group
      with_station(item("v1", "x", "Café", 1), "Café", std::nullopt),
      with_station(item("v2", "d", "Mousse", 1), "Doces", "g"),  // another sale
  });
  ASSERT_EQ(titles(tickets), (Titles{"v1:Bar", "v1:Doces", "v1:Cozinha · Entrada", "v1:Cozinha · Principal",
                                     "v1:Café", "v2:Doces"}));
  EXPECT_EQ(build_ready_together_lines(tickets),
            (ReadyTogetherLines{{1, "Ficar pronto junto com: 1x Bolinho, 2x Picanha (Cozinha)"},
                                {2, "Ficar pronto junto com: 1x Pudim (Doces)"},
                                {3, "Ficar pronto junto com: 1x Pudim (Doces)"}}));
}

// Forno leads by its send time, yet inside a line the stations follow id order a, b, z, separated
// by semicolons. Keys 0 and 2 are the Forno and Bar positions in the sorted list.
TEST(ReadyTogetherLines, EntriesFollowStationKeyOrderAndKeyThePositionsOfTheSortedList) {
  const auto tickets = build_praca_tickets({
      sent_at(with_station(item("v1", "z", "Pizza", 1), "Forno", "g"), "2024-05-01T12:30:00Z"),
      with_station(item("v1", "b", "Suco", 3), "Bar", "g"),
      with_station(item("v1", "a", "Salada", 1), "Frios", "g"),
  });
  ASSERT_EQ(titles(tickets), (Titles{"v1:Forno", "v1:Frios", "v1:Bar"}));
  const auto lines = build_ready_together_lines(tickets);
  EXPECT_EQ(lines.at(0), "Ficar pronto junto com: 1x Salada (Frios); 3x Suco (Bar)");
  EXPECT_EQ(lines.at(2), "Ficar pronto junto com: 1x Salada (Frios); 1x Pizza (Forno)");
}

}  // namespace
}  // namespace mesalo::tickets
