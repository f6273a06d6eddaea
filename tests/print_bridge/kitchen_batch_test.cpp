// Claim, print and mark against the fake backend: what the claim grants is all that prints,
// and an outcome write that does not land never makes a ticket print twice.
#include "print_bridge/kitchen_batch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "print_bridge/kitchen_poll.hpp"
#include "print_bridge/restaurant_fixture.hpp"
#include "print_bridge/signals.hpp"
#include "support/escpos_transcript.hpp"
#include "support/scoped_log_file.hpp"

namespace mesalo::print_bridge {
namespace {

using namespace std::chrono_literals;
using testing::Computer;
using ::testing::IsEmpty;
using testing::Restaurant;
using testing::Station;

// Every printed line of every job that names one of the dishes.
std::multiset<std::string> dish_lines(const std::vector<std::vector<std::uint8_t>>& jobs) {
  // The text is kept from "PRATO " onward, so a quantity prefix drops out and a line such as "1x
  // PRATO A" is stored as "PRATO A"; lines without the marker are ignored.
  std::multiset<std::string> lines;
  for (const auto& job : jobs) {
    for (const auto& line : testing::escpos_lines(job)) {
      if (line.find("PRATO ") != std::string::npos) lines.insert(line.substr(line.find("PRATO ")));
    }
  }
  return lines;
}

// Members are initialised in declaration order, so the station can name the computer declared just
// above it, and the sale exists before any test adds items to it.
struct KitchenBatchTest : ::testing::Test {
  testing::ScopedLogFile log;
  Restaurant restaurant;
  Computer& caixa = restaurant.add_computer("Caixa");
  Station& cozinha = restaurant.add_station("Cozinha", caixa);
  std::string venda = restaurant.add_sale(9, 900);

  // One ticket: three dishes of one sale at one station.
  std::vector<std::string> add_three_items() {
    // All three items share the sale, station, quantity 1 and send time, which is what lets them
    // form one ticket.
    std::vector<std::string> ids;
    for (const char* nome : {"Prato A", "Prato B", "Prato C"}) {
      ids.push_back(restaurant.add_item(venda, restaurant.add_dish(nome, cozinha), cozinha, 1,
                                        "2026-12-13T14:05:00+00:00"));
    }
    return ids;
  }

  // The claim grants only the items in `granted`, as another computer holding the rest would
  // leave them.
  void grant_only(std::set<std::string> granted) {
    // The replacement procedure mimics a successful claim for granted ids by setting the row to
    // "imprimindo" and recording the claimer; any other id gets status 200 with false, a refused
    // claim rather than a failed request.
    restaurant.backend.set_procedure(
        "claim_print_job", {"p_item_id", "p_computer_id"}, false,
        [granted = std::move(granted)](fake::ProcedureCall& call) -> fake::ProcedureReply {
          // The call carries the item id as text; the ids come from add_item, so the lookup of a
          // granted id is expected to find its row.
          const std::string id = call.args["p_item_id"].get<std::string>();
          if (!granted.contains(id)) return {200, false};
          json::Json* item = call.db.find("vendas_itens", id);
          (*item)["comunicacao_status"] = "imprimindo";
          (*item)["claimed_by"] = call.args["p_computer_id"];
          return {200, true};
        });
  }

  // Outcome writes are PATCHes whose query is exactly this item's id filter; an exact match keeps
  // a longer id that merely contains this one from being counted.
  std::size_t writes_of(const std::string& item) const {
    std::size_t n = 0;
    for (const auto& r : restaurant.backend.requests("/rest/v1/vendas_itens"))
      if (r.method == "PATCH" && r.query == "id=eq." + item) ++n;
    return n;
  }
  // The claim names its item in the JSON body, not the query, so claims are counted by searching
  // the body.
  std::size_t claims_of(const std::string& item) const {
    std::size_t n = 0;
    for (const auto& r : restaurant.backend.requests("/rest/v1/rpc/claim_print_job"))
      if (r.body.find(item) != std::string::npos) ++n;
    return n;
  }
  // Only finished-ticket log lines contain "item(s)) ->", so these are the per-ticket summaries
  // and not errors or sign-in messages.
  std::vector<std::string> ticket_lines() const {
    std::vector<std::string> lines;
    for (const auto& message : log.messages())
      if (message.find("item(s)) ->") != std::string::npos) lines.push_back(message);
    return lines;
  }
};

TEST_F(KitchenBatchTest, OnlyTheGrantedItemsOfATicketPrint) {
  struct Case {
    const char* name;
    std::vector<std::size_t> granted;  // positions among the three items
    std::multiset<std::string> printed;
    std::vector<std::string> log_lines;
  };
  const Case cases[] = {
      {"the second only", {1}, {"PRATO B"}, {"[print-bridge] Cozinha (1 item(s)) -> ticket_enviado"}},
      {"first and last",
       {0, 2},
       {"PRATO A", "PRATO C"},
       {"[print-bridge] Cozinha (2 item(s)) -> ticket_enviado"}},
      {"none", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Closing the previous case's sale takes its items out of the poll, which only asks for items
    // of open sales, so each case sees just its own three items.
    restaurant.backend.update("vendas", venda, {{"status", "fechada"}});  // earlier cases' items rest
    venda = restaurant.add_sale(9, 900);
    auto items = add_three_items();
    std::set<std::string> granted;
    for (auto position : c.granted) granted.insert(items[position]);
    grant_only(granted);
    // The printer and the log keep everything earlier cases produced, so the counts before the
    // cycle are taken here and subtracted afterwards.
    const std::size_t jobs_before = cozinha.printer->jobs().size();
    const std::size_t log_before = ticket_lines().size();
    OrderLoop& loop = restaurant.start_loop(caixa);
    // Starting the loop sets LAST_PRINT_AT to the clock, so it is overwritten after start; 5 then
    // marks the value as untouched by the cycle.
    LAST_PRINT_AT = 5;
    loop.run_cycle();

    // With nothing granted no new job is expected, so the wait asks only for the jobs already
    // there and returns at once.
    auto jobs = cozinha.printer->wait_for_jobs(jobs_before + (granted.empty() ? 0 : 1), 5s);
    jobs.erase(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(jobs_before));
    EXPECT_EQ(dish_lines(jobs).size(), c.printed.size());
    std::multiset<std::string> printed;
    // The first seven characters are "PRATO " and the dish letter, e.g. "PRATO B", whatever
    // follows on the line.
    for (const auto& line : dish_lines(jobs)) printed.insert(line.substr(0, 7));
    EXPECT_EQ(printed, c.printed);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const bool was_granted = granted.contains(items[i]);
      // A granted item gets exactly one outcome write; a refused one gets none and stays null,
      // left for whoever the claim favoured.
      EXPECT_EQ(writes_of(items[i]), was_granted ? 1u : 0u) << "item " << i;
      EXPECT_EQ(restaurant.item_status(items[i]), was_granted ? "ticket_enviado" : "null") << "item " << i;
    }
    auto lines = ticket_lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(log_before), lines.end()),
              c.log_lines);
    // LAST_PRINT_AT moves to the clock's seconds only when a ticket is printed; with nothing
    // granted it keeps the 5 set before the cycle.
    if (granted.empty()) {
      EXPECT_EQ(LAST_PRINT_AT.load(), 5u);
    } else {
      EXPECT_EQ(LAST_PRINT_AT.load(), 1797170820u);
    }
  }
}

// Six sales of three dishes give 18 items at one printer; both computers see all of them, so only
// the claim can keep a dish from printing twice.
TEST_F(KitchenBatchTest, TwoComputersPollingTheSameItemsPrintEachExactlyOnce) {
  // Both computers poll the same printer's items (two loops after a new pairing, or two
  // machines sharing the printer): the claim alone decides who prints each item.
  Computer& balcao = restaurant.add_computer("Balcão");
  std::vector<std::string> items;
  for (int sale = 0; sale < 6; ++sale) {
    venda = restaurant.add_sale(20 + sale, 2000 + sale);
    for (int dish = 0; dish < 3; ++dish) {
      const std::string nome = "Prato " + std::to_string(sale) + std::to_string(dish);
      items.push_back(restaurant.add_item(venda, restaurant.add_dish(nome, cozinha), cozinha, 1,
                                          "2026-12-13T14:05:00+00:00"));
    }
  }
  // Each state gets its computer id and the single kitchen printer set directly, so both loops
  // poll the same printer without needing a cycle to look them up.
  auto prepared = [&](Computer& computer) {
    BridgeLoopState state = restaurant.start_loop(computer).state();
    state.computer_id = computer.paired.computer_id;
    state.printers = {OwnPrinter{.id = cozinha.printer_id, .address = cozinha.printer->address()}};
    return state;
  };
  BridgeLoopState caixa_state = prepared(caixa);
  BridgeLoopState balcao_state = prepared(balcao);
  // Both polls run before either batch prints, so each list holds all 18 items and nothing but the
  // claim splits them.
  auto caixa_items = poll_kitchen_items(*caixa.services, caixa_state);
  auto balcao_items = poll_kitchen_items(*balcao.services, balcao_state);
  ASSERT_TRUE(caixa_items && balcao_items);
  ASSERT_EQ(caixa_items->size(), items.size());
  ASSERT_EQ(balcao_items->size(), items.size());

  // The two batches run at the same time on two threads, so their claims for the same items
  // interleave.
  std::thread other([&] { print_kitchen_batch(*balcao.services, balcao_state, std::move(*balcao_items)); });
  print_kitchen_batch(*caixa.services, caixa_state, std::move(*caixa_items));
  other.join();

  std::multiset<std::string> expected;
  for (int sale = 0; sale < 6; ++sale)
    for (int dish = 0; dish < 3; ++dish)
      expected.insert("PRATO " + std::to_string(sale) + std::to_string(dish));
  // Jobs are waited for until 18 dish lines have arrived, because the printer may still be reading
  // the last job when the batches return.
  auto jobs = cozinha.printer->wait_for_jobs_where(
      [&](const auto& so_far) { return dish_lines(so_far).size() >= expected.size(); }, 10s);
  std::multiset<std::string> printed;
  // Eight characters cover "PRATO " plus the two digits of sale and dish, e.g. "PRATO 52".
  for (const auto& line : dish_lines(jobs)) printed.insert(line.substr(0, 8));
  EXPECT_EQ(printed, expected);
  for (const auto& id : items) {
    EXPECT_EQ(restaurant.item_status(id), "ticket_enviado") << id;
    // One write per item shows the computer that lost a claim wrote no outcome for it.
    EXPECT_EQ(writes_of(id), 1u) << id;
  }
}

TEST_F(KitchenBatchTest, ALostPrintedOutcomeIsSentAgainAndTheItemIsNotPrintedTwice) {
  // Two faults are injected: the first cycle's outcome write and the second cycle's resend both
  // fail; the third attempt lands.
  auto item = add_three_items().front();
  // The outcome writes of the first cycle and the resend of the second are refused.
  restaurant.backend.inject({.method = "PATCH", .path = "/rest/v1/vendas_itens", .query_contains = item},
                            fake::Fault::server_error(503), 2);
  OrderLoop& loop = restaurant.start_loop(caixa);
  loop.run_cycle();
  EXPECT_EQ(cozinha.printer->wait_for_jobs(1, 5s).size(), 1u);
  // The ticket printed but its status never landed, so the row still reads "imprimindo" and the
  // outcome is kept in the loop state.
  EXPECT_EQ(restaurant.item_status(item), "imprimindo");
  ASSERT_EQ(loop.state().pending_item_outcomes.size(), 1u);

  // Polled again (the backend still holds it for this computer), but not claimed or printed.
  loop.run_cycle();
  // Still one claim: while an outcome for the item is pending, the loop skips the re-polled item
  // instead of claiming and printing it again.
  EXPECT_EQ(claims_of(item), 1u);
  EXPECT_EQ(restaurant.item_status(item), "imprimindo");

  loop.run_cycle();  // the resend lands before the poll
  EXPECT_EQ(restaurant.item_status(item), "ticket_enviado");
  EXPECT_EQ((*restaurant.backend.row("vendas_itens", item))["printed_by"], caixa.paired.computer_id);
  EXPECT_THAT(loop.state().pending_item_outcomes, IsEmpty());
  EXPECT_EQ(claims_of(item), 1u);
  // Three writes: the first outcome, the refused resend and the resend that landed.
  EXPECT_EQ(writes_of(item), 3u);
  // Waiting 300 ms for a second job and still seeing one shows the item was not reprinted.
  EXPECT_EQ(cozinha.printer->wait_for_jobs(2, 300ms).size(), 1u);
}

TEST_F(KitchenBatchTest, ALaterPrintReplacesAKeptFailureOutcome) {
  auto item = add_three_items().front();
  cozinha.printer->set_status_reply(4, 0x72);  // paper end
  restaurant.backend.inject({.method = "PATCH", .path = "/rest/v1/vendas_itens", .query_contains = item},
                            fake::Fault::server_error(503), 2);
  OrderLoop& loop = restaurant.start_loop(caixa);
  loop.run_cycle();  // fails to print; "ticket_falhou" is kept
  ASSERT_EQ(loop.state().pending_item_outcomes.size(), 1u);
  // The kept outcome is a failure ("printed" false), written when the paper-end reply stopped the
  // print.
  EXPECT_FALSE(loop.state().pending_item_outcomes.front().printed);

  cozinha.printer->set_status_reply(4, 0x12);
  // With the paper back, the failed item is polled, claimed and printed in the same cycle even
  // though the failure resend is refused again.
  loop.run_cycle();  // the resend is refused again; the item is claimed and printed
  EXPECT_EQ(restaurant.item_status(item), "ticket_enviado");
  EXPECT_THAT(loop.state().pending_item_outcomes, IsEmpty());
  loop.run_cycle();
  // The successful print dropped the pending failure, so the third cycle has no stale
  // "ticket_falhou" to write over "ticket_enviado".
  EXPECT_EQ(restaurant.item_status(item), "ticket_enviado");  // no stale failure written over it
  EXPECT_EQ(cozinha.printer->wait_for_jobs(2, 300ms).size(), 1u);
}

}  // namespace
}  // namespace mesalo::print_bridge
