// The order loop against the fake backend and fake network printers.
#include "print_bridge/order_loop.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "print_bridge/bill_queue.hpp"
#include "print_bridge/kitchen_poll.hpp"
#include "print_bridge/restaurant_fixture.hpp"
#include "print_bridge/signals.hpp"
#include "support/escpos_transcript.hpp"
#include "support/golden_file.hpp"
#include "support/scoped_log_file.hpp"

namespace mesalo::print_bridge {
namespace {

using namespace std::chrono_literals;
using testing::Computer;
using testing::Restaurant;
using testing::Station;

constexpr std::uint8_t kPaperEndReply = 0x72;  // DLE EOT 4: paper end sensors
// The status reply that reports paper present, used to restore printing after a paper-end test.
constexpr std::uint8_t kPaperOkReply = 0x12;

// Each job's transcript ends with a "----" line, so the golden file shows where one job ends and
// the next begins.
std::string transcripts(const std::vector<std::vector<std::uint8_t>>& jobs) {
  std::string out;
  for (const auto& job : jobs) out += testing::escpos_transcript(job) + "----\n";
  return out;
}

struct OrderLoopTest : ::testing::Test {
  Restaurant restaurant;
  Computer& caixa = restaurant.add_computer("Caixa");
};

// Five items across three sales and two stations; the golden files fix both the layout of each
// ticket and how the items split into jobs, three at the kitchen and two at the bar.
TEST_F(OrderLoopTest, OneCyclePrintsEachSaleAndStationAtItsPrinter) {
  Station& cozinha = restaurant.add_station("Cozinha", caixa, "jantar");
  Station& bar = restaurant.add_station("Bar", caixa, "jantar");
  auto bruschetta = restaurant.add_dish("Bruschetta", cozinha);
  auto lasanha = restaurant.add_dish("Lasanha à bolonhesa", cozinha);
  auto risoto = restaurant.add_dish("Risoto de cogumelos", cozinha);
  auto caipirinha = restaurant.add_dish("Caipirinha", bar);
  auto suco = restaurant.add_dish("Suco de laranja", bar);

  auto mesa12 = restaurant.add_sale(12, 101);
  auto mesa7 = restaurant.add_sale(7, 102);
  auto mesa3 = restaurant.add_sale(3, 103);
  std::vector<std::string> items = {
      restaurant.add_item(mesa12, lasanha, cozinha, 1, "2026-12-13T14:01:00+00:00"),
      restaurant.add_item(mesa12, bruschetta, cozinha, 2, "2026-12-13T14:01:00+00:00", "entrada"),
      restaurant.add_item(mesa12, caipirinha, bar, 2, "2026-12-13T14:01:00+00:00"),
      restaurant.add_item(mesa7, risoto, cozinha, 1, "2026-12-13T14:03:00+00:00"),
      restaurant.add_item(mesa3, suco, bar, 3, "2026-12-13T13:59:00+00:00"),
  };

  OrderLoop& loop = restaurant.start_loop(caixa);
  EXPECT_EQ(loop.run_cycle(), kCycleSleep);

  testing::expect_golden(transcripts(cozinha.printer->wait_for_jobs(3, 5s)),
                         "print_bridge/golden/cycle_cozinha.txt");
  testing::expect_golden(transcripts(bar.printer->wait_for_jobs(2, 5s)), "print_bridge/golden/cycle_bar.txt");
  for (const auto& id : items) {
    EXPECT_EQ(restaurant.item_status(id), "ticket_enviado") << id;
    EXPECT_EQ((*restaurant.backend.row("vendas_itens", id))["printed_by"], caixa.paired.computer_id);
  }
  auto status = caixa.app.status().copy();
  EXPECT_EQ(status.problema, state::Problema::Nenhum);
  // All five items were waiting when the loop first polled, so the count recorded on connecting is
  // 5.
  EXPECT_EQ(status.na_fila_ao_conectar, 5u);
  EXPECT_EQ(status.last_pedido, "Mesa 7 → Cozinha");
  // Printing to a printer also stamps its row, so the kitchen printer's last_printed_at is now a
  // timestamp string.
  EXPECT_TRUE((*restaurant.backend.row("printers", cozinha.printer_id))["last_printed_at"].is_string());

  // Nothing is left for the next cycle.
  EXPECT_EQ(loop.run_cycle(), kCycleSleep);
  EXPECT_EQ(cozinha.printer->jobs().size(), 3u);
  EXPECT_EQ(bar.printer->jobs().size(), 2u);
}

struct OneStationTest : OrderLoopTest {
  Station& cozinha = restaurant.add_station("Cozinha", caixa);
  std::string lasanha = restaurant.add_dish("Lasanha", cozinha);
  std::string mesa = restaurant.add_sale(4, 200);

  std::string add_order() {
    return restaurant.add_item(mesa, lasanha, cozinha, 1, "2026-12-13T14:05:00+00:00");
  }
  // Counts every request to vendas_itens, reads and writes alike, so a zero means the loop never
  // reached the items at all.
  std::size_t polls() const { return restaurant.backend.requests("/rest/v1/vendas_itens").size(); }
  // A bill of the station's sale waiting to be printed at `address`.
  std::string add_job(const std::string& address, std::int64_t tentativas = 0) {
    // Only the tenant, sale, address and attempt count are set; the loop's bill poll then finds
    // the row as a pending receipt.
    return restaurant.backend.insert("fila_impressao", {{"tenant_id", restaurant.tenant},
                                                        {"venda_id", mesa},
                                                        {"impressora_ip", address},
                                                        {"tentativas", tentativas}})["id"];
  }
};

// The request journal of a single cycle is compared in full, pinning the order: sign-in, computer
// and tenant lookups, heartbeat, printer ids, kitchen poll, claim, outcome, printer stamp, bill
// poll, bill claim, sale read, bill outcome and test-print poll.
TEST_F(OneStationTest, RequestsGoOutAsTheBackendExpectsThem) {
  auto item = add_order();
  auto bill = add_job(cozinha.printer->address());
  restaurant.start_loop(caixa).run_cycle();
  const std::string key = restaurant.backend.api_key();
  const std::string computer = caixa.paired.computer_id;

  std::vector<std::string> lines;
  for (const auto& e : restaurant.backend.journal()) {
    std::string line = e.method + " " + e.target;
    for (const auto& name : e.header_names()) {
      // Headers added by the transport are skipped so the list pins only what the loop sets
      // itself.
      if (name == "Host" || name == "Accept" || name == "Content-Length") continue;  // the transport's own
      if (name == "Authorization") {
        line += " | Authorization";
        // "=key" marks requests authorised with the API key instead of the session token; of the
        // expected lines only the heartbeat is.
        if (e.header(name) == "Bearer " + key) line += "=key";
      } else if (name == "apikey") {
        line += e.header(name) == key ? " | apikey" : " | apikey?";
      } else {
        line += " | " + name + ": " + *e.header(name);
      }
    }
    // The sign-in body is left out because it holds the stored credential.
    if (!e.body.empty() && e.path != "/auth/v1/token") line += " | " + e.body;
    lines.push_back(line);
  }
  const std::string poll_select = std::string(kKitchenItemSelect);
  const std::vector<std::string> expected = {
      "POST /auth/v1/token?grant_type=password | apikey | Content-Type: application/json",
      "GET /rest/v1/computers?select=id&token=eq." + caixa.paired.token + " | apikey | Authorization",
      "GET /rest/v1/tenants?select=nome | apikey | Authorization",
      "GET /rest/v1/tenants?select=desktop_app_enabled | apikey | Authorization",
      "POST /rest/v1/rpc/heartbeat_computer | apikey | Authorization=key | Content-Type: application/json | "
      R"({"p_token":")" +
          caixa.paired.token + R"(","p_os":"windows","p_app_version":"0.2.7"})",
      "GET /rest/v1/printers?select=id,address&computer_id=eq." + computer + " | apikey | Authorization",
      "GET /rest/v1/vendas_itens?select=" + poll_select + "&printer_id=in.(" + cozinha.printer_id +
          ")&enviado_cozinha=eq.true&vendas.status=eq.aberta&or=(comunicacao_status.is.null,"
          "comunicacao_status.eq.ticket_falhou,comunicacao_status.eq.imprimindo) | apikey | Authorization",
      "POST /rest/v1/rpc/claim_print_job | apikey | Authorization | Content-Type: application/json | "
      R"({"p_item_id":")" +
          item + R"(","p_computer_id":")" + computer + R"("})",
      "PATCH /rest/v1/vendas_itens?id=eq." + item +
          " | apikey | Authorization | Content-Type: application/json | " +
          R"({"comunicacao_status":"ticket_enviado","printed_by":")" + computer + R"("})",
      "PATCH /rest/v1/printers?id=eq." + cozinha.printer_id +
          R"( | apikey | Authorization | Content-Type: application/json | {"last_printed_at":"now"})",
      "GET "
      "/rest/v1/fila_impressao?tipo=eq.recibo&status=eq.pendente&select=id,venda_id,impressora_ip,tentativas"
      " | apikey | Authorization",
      "PATCH /rest/v1/fila_impressao?id=eq." + bill +
          R"(&status=eq.pendente | apikey | Authorization | Prefer: return=representation | )"
          R"(Content-Type: application/json | {"status":"processando"})",
      "GET /rest/v1/vendas?id=eq." + mesa + "&select=" + std::string(kSaleSelect) +
          " | apikey | Authorization",
      "PATCH /rest/v1/fila_impressao?id=eq." + bill +
          R"( | apikey | Authorization | Content-Type: application/json | {"status":"impresso"})",
      "GET /rest/v1/impressao_testes?select=id,printer_id,criado_em,origem,pracas(nome),"
      "printers(name,address,connection,pracas(nome,ativo,ordem))&computer_id=eq." +
          computer + "&status=eq.pendente&order=criado_em.asc&limit=5 | apikey | Authorization",
  };
  EXPECT_EQ(lines, expected);
  // The session token is the one the sign-in answered.
  auto tenants = restaurant.backend.requests("/rest/v1/tenants");
  // The session token sent to the tenants lookup is the access token the loop stored from its
  // sign-in.
  EXPECT_EQ(tenants.front().header("Authorization"),
            "Bearer " + restaurant.computers.front()->loop->state().access_token);
}

TEST_F(OneStationTest, PaperOutFailsTheTicketUntilThePaperIsBack) {
  auto item = add_order();
  OrderLoop& loop = restaurant.start_loop(caixa);
  // The flag is cleared first, so finding it set after the cycle proves the paper failure raised
  // it.
  RECHECK_PRINTERS = false;
  cozinha.printer->set_status_reply(4, kPaperEndReply);

  loop.run_cycle();
  EXPECT_EQ(restaurant.item_status(item), "ticket_falhou");
  EXPECT_TRUE(RECHECK_PRINTERS.load());
  EXPECT_TRUE(cozinha.printer->jobs().empty());
  // No ticket printed, so the status keeps no last order.
  EXPECT_EQ(caixa.app.status().copy().last_pedido, std::nullopt);

  // "ticket_falhou" items are polled again, so each cycle claims and retries the item until the
  // printer reports paper.
  loop.run_cycle();  // polled again, claimed again, still no paper
  EXPECT_EQ(restaurant.item_status(item), "ticket_falhou");
  EXPECT_TRUE(cozinha.printer->jobs().empty());

  cozinha.printer->set_status_reply(4, kPaperOkReply);
  loop.run_cycle();
  EXPECT_EQ(restaurant.item_status(item), "ticket_enviado");
  EXPECT_EQ(cozinha.printer->wait_for_jobs(1, 5s).size(), 1u);
}

// Runs `cycles` cycles of a loop for `computer` in a child process, which has its own
// process-wide signals, as another computer would.
pid_t run_loop_elsewhere(Computer& computer, int cycles) {
  // After fork the parent gets the child's pid and returns at once; only the child, which gets 0,
  // runs the loop below.
  pid_t child = fork();
  if (child != 0) return child;
  // A client of its own: the parent's kept connections must not carry the child's requests.
  computer.services->client = std::make_shared<HttpClient>();
  OrderLoop loop(*computer.services, computer.pairing());
  loop.start();
  bool ok = loop.try_first_sign_in() == OrderLoop::SignInOutcome::SignedIn;
  // run_cycle is called before `&& ok`, so every cycle still runs after an earlier failure; a
  // cycle that returns no value, as a stop does, fails the child.
  for (int cycle = 0; cycle < cycles; ++cycle) ok = loop.run_cycle().has_value() && ok;
  // _exit ends the child without running destructors or exit handlers, so the fixture and gtest
  // state it copied from the parent are never torn down twice.
  _exit(ok ? 0 : 1);
}

// Waits at most `limit` for the child; one that is still running then is killed and fails.
void expect_clean_exit(pid_t child, std::chrono::seconds limit = 60s) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pid_t waited = 0;
  // waitpid with WNOHANG returns 0 while the child runs, so the loop polls every 20 ms until the
  // child ends or the deadline passes.
  while ((waited = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  if (waited == 0) {
    // A child still running at the deadline is killed and then reaped with a blocking wait, so it
    // does not outlive the test.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the other computer's loop did not end within " << limit.count() << " s";
  }
  ASSERT_EQ(waited, child);
  // Exit status 0 means the child signed in and every one of its cycles returned a value.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// How many times each dish line was printed across the jobs: "2x LASANHA" counts 1.
std::size_t count_lines(const std::vector<std::vector<std::uint8_t>>& jobs, std::string_view line) {
  std::size_t n = 0;
  for (const auto& job : jobs) {
    for (const auto& text : testing::escpos_lines(job)) {
      // The match is a substring test, so "1x LASANHA" also counts a line that carries more text
      // around it.
      if (text.find(line) != std::string::npos) ++n;
    }
  }
  return n;
}

// Each station belongs to one computer, so kitchen items are polled only by Caixa and bar items
// only by Balcão, while both poll all six bills; the bill claims must keep each bill to one print.
TEST_F(OneStationTest, TwoComputersOfOneRestaurantPrintEverythingExactlyOnce) {
  Computer& balcao = restaurant.add_computer("Balcão");
  Station& bar = restaurant.add_station("Bar", balcao);
  auto suco = restaurant.add_dish("Suco", bar);
  std::vector<std::string> items;
  for (int i = 0; i < 4; ++i) {
    auto venda = restaurant.add_sale(10 + i, 300 + i);
    items.push_back(restaurant.add_item(venda, lasanha, cozinha, 1, "2026-12-13T14:05:00+00:00"));
    items.push_back(restaurant.add_item(venda, suco, bar, 1, "2026-12-13T14:05:00+00:00"));
  }
  // Every computer polls every bill; the conditional claim decides who prints each.
  std::vector<std::string> jobs;
  for (int i = 0; i < 6; ++i) {
    // Odd indices go to the bar and even ones to the kitchen, giving three bills per printer.
    const Station& target = i % 2 ? bar : cozinha;
    jobs.push_back(
        restaurant.backend.insert("fila_impressao", {{"tenant_id", restaurant.tenant},
                                                     {"venda_id", mesa},
                                                     {"impressora_ip", target.printer->address()}})["id"]);
  }

  // The child is forked before this process starts its own loop, so both computers run their three
  // cycles at the same time.
  pid_t other = run_loop_elsewhere(balcao, 3);
  OrderLoop& loop = restaurant.start_loop(caixa);
  for (int cycle = 0; cycle < 3; ++cycle) loop.run_cycle();
  expect_clean_exit(other);

  for (const auto& id : items) EXPECT_EQ(restaurant.item_status(id), "ticket_enviado") << id;
  for (const auto& id : jobs)
    EXPECT_EQ((*restaurant.backend.row("fila_impressao", id))["status"], "impresso");
  // Three bills and four dish lines each: the printers may still be reading the last of them.
  auto all_in = [](std::string_view dish) {
    return [dish](const auto& so_far) {
      // Each printer waits for four dish lines and three bill lines with "Cantina Boa", the bills'
      // tenant name line.
      return count_lines(so_far, dish) >= 4 && count_lines(so_far, "Cantina Boa") >= 3;
    };
  };
  auto kitchen_jobs = cozinha.printer->wait_for_jobs_where(all_in("1x LASANHA"), 10s);
  auto bar_jobs = bar.printer->wait_for_jobs_where(all_in("1x SUCO"), 10s);
  EXPECT_EQ(count_lines(kitchen_jobs, "1x LASANHA"), 4u);
  EXPECT_EQ(count_lines(bar_jobs, "1x SUCO"), 4u);
  // The two printers together show six "Cantina Boa" lines, one per bill, so no bill was printed
  // twice.
  EXPECT_EQ(count_lines(kitchen_jobs, "Cantina Boa") + count_lines(bar_jobs, "Cantina Boa"), jobs.size());
}

TEST_F(OneStationTest, A401OnThePollRenewsTheSessionInTheNextCycle) {
  OrderLoop& loop = restaurant.start_loop(caixa);
  // The first cycle fetches the printer ids with the first session.
  loop.run_cycle();  // reads the printer ids
  const std::string first_token = loop.state().access_token;
  restaurant.backend.expire_sessions();

  // After expiry the poll answers 401; the cycle only sets renew_session and does not sign in
  // again straight away.
  loop.run_cycle();
  EXPECT_TRUE(loop.state().renew_session);
  EXPECT_EQ(restaurant.backend.requests("/auth/v1/token").size(), 1u);

  auto item = add_order();
  // The next cycle signs in first, so the new order prints with the new token.
  loop.run_cycle();
  EXPECT_FALSE(loop.state().renew_session);
  EXPECT_EQ(restaurant.backend.requests("/auth/v1/token").size(), 2u);
  EXPECT_NE(loop.state().access_token, first_token);
  // The shared token is updated together with the loop's own copy.
  EXPECT_EQ(loop.state().shared_token->copy(), loop.state().access_token);
  EXPECT_EQ(restaurant.item_status(item), "ticket_enviado");
}

TEST_F(OneStationTest, TheSessionIsRenewedAfter2400Seconds) {
  OrderLoop& loop = restaurant.start_loop(caixa);
  // At 2399 s nothing is renewed; the next second reaches 2400 and the following cycle signs in
  // again, so the limit is reached at exactly 2400 s.
  caixa.monotonic += 2399s;
  loop.run_cycle();
  EXPECT_EQ(restaurant.backend.requests("/auth/v1/token").size(), 1u);
  caixa.monotonic += 1s;
  loop.run_cycle();
  EXPECT_EQ(restaurant.backend.requests("/auth/v1/token").size(), 2u);
}

TEST_F(OneStationTest, AFailedRenewalKeepsTheOldTokenAndIsTriedEveryCycle) {
  OrderLoop& loop = restaurant.start_loop(caixa);
  const std::string token = loop.state().access_token;
  caixa.monotonic += 2400s;
  // Both faults are consumed by the renewals of the first two cycles; the third cycle's renewal
  // succeeds. Four sign-ins: the first one and three renewal attempts.
  restaurant.backend.inject({.path = "/auth/v1/token"}, fake::Fault::server_error(503), 2);
  loop.run_cycle();
  loop.run_cycle();
  EXPECT_EQ(loop.state().access_token, token);
  loop.run_cycle();
  EXPECT_NE(loop.state().access_token, token);
  EXPECT_EQ(restaurant.backend.requests("/auth/v1/token").size(), 4u);
}

TEST_F(OneStationTest, TheRemoteSwitchPausesAndResumesPrinting) {
  auto item = add_order();
  OrderLoop& loop = restaurant.start_loop(caixa);
  restaurant.backend.update("tenants", restaurant.tenant, {{"desktop_app_enabled", false}});
  // A paused cycle returns kPausedSleep and reports the remote switch without polling any items.
  EXPECT_EQ(loop.run_cycle(), kPausedSleep);
  EXPECT_EQ(caixa.app.status().copy().problema, state::Problema::DesativadoRemotamente);
  EXPECT_EQ(polls(), 0u);
  EXPECT_EQ(restaurant.item_status(item), "null");

  restaurant.backend.update("tenants", restaurant.tenant, {{"desktop_app_enabled", true}});
  EXPECT_EQ(loop.run_cycle(), kCycleSleep);
  EXPECT_EQ(caixa.app.status().copy().problema, state::Problema::Nenhum);
  EXPECT_EQ(restaurant.item_status(item), "ticket_enviado");
}

TEST_F(OneStationTest, OnlyAnExplicitFalseOfTheFirstTenantRowPauses) {
  OrderLoop& loop = restaurant.start_loop(caixa);
  // A null flag, an empty array, an error object, non-JSON text and a false in the second row all
  // leave printing on; only false in the first row pauses.
  const char* answers[] = {R"([{"desktop_app_enabled":null}])", "[]", R"({"message":"x"})", "<html>",
                           R"([{"desktop_app_enabled":true},{"desktop_app_enabled":false}])"};
  for (const char* answer : answers) {
    restaurant.backend.inject({.path = "/rest/v1/tenants", .query_contains = "desktop_app_enabled"},
                              fake::Fault::answer(200, answer));
    EXPECT_EQ(loop.run_cycle(), kCycleSleep) << answer;
  }
}

TEST_F(OneStationTest, ARevokedPairingStopsPrintingAndNotifiesOnce) {
  auto item = add_order();
  OrderLoop& loop = restaurant.start_loop(caixa);
  restaurant.backend.update("computers", caixa.paired.computer_id, {{"revogado", true}});
  // Both cycles pause, but the notification is shown only once.
  EXPECT_EQ(loop.run_cycle(), kPausedSleep);
  EXPECT_EQ(loop.run_cycle(), kPausedSleep);
  EXPECT_EQ(caixa.app.status().copy().problema, state::Problema::PareamentoRevogado);
  EXPECT_EQ(caixa.app.notifications().size(), 1u);
  EXPECT_EQ(caixa.app.notifications().front().first, "Computador desconectado");
  EXPECT_EQ(restaurant.item_status(item), "null");
}

TEST_F(OneStationTest, ADeniedPairingAtTheFirstSignInEndsTheLoop) {
  restaurant.backend.update("computers", caixa.paired.computer_id, {{"revogado", true}});
  restaurant.backend.inject({.path = "/auth/v1/token"},
                            fake::Fault::answer(400, R"({"error":"invalid_grant"})"));
  // The sleeper's hook fails the test if the loop ever sleeps to try again, so run_print_bridge
  // must return after the denial.
  caixa.sleeper.meanwhile = [] { FAIL() << "a denied pairing is not retried"; };
  run_print_bridge(*caixa.services, caixa.pairing());
  EXPECT_EQ(caixa.app.status().copy().problema, state::Problema::PareamentoRevogado);
  EXPECT_EQ(caixa.app.tooltips(),
            (std::vector<std::string>{"Mesalo — conectando...", "Mesalo — erro de conexão"}));
}

TEST_F(OneStationTest, AFailedFirstSignInWithAValidPairingRetriesEvery15Seconds) {
  // The first two sign-ins lose their connection and the third succeeds, so two RetryLater
  // outcomes come before SignedIn.
  restaurant.backend.inject({.path = "/auth/v1/token"}, fake::Fault::close_connection(), 2);
  OrderLoop loop(*caixa.services, caixa.pairing());
  loop.start();
  EXPECT_EQ(loop.try_first_sign_in(), OrderLoop::SignInOutcome::RetryLater);
  EXPECT_EQ(caixa.app.status().copy().problema, state::Problema::SemConexao);
  EXPECT_EQ(loop.try_first_sign_in(), OrderLoop::SignInOutcome::RetryLater);
  EXPECT_EQ(loop.try_first_sign_in(), OrderLoop::SignInOutcome::SignedIn);
  EXPECT_EQ(caixa.app.tooltips().back(), "Mesalo — imprimindo pedidos");
}

TEST_F(OneStationTest, ASignInAnswerWithoutATokenIsAFailedSignIn) {
  // An access_token that is not text counts as a failed sign-in; the next attempt, without the
  // fault, signs in.
  restaurant.backend.inject({.path = "/auth/v1/token"}, fake::Fault::answer(200, R"({"access_token":7})"));
  OrderLoop loop(*caixa.services, caixa.pairing());
  loop.start();
  EXPECT_EQ(loop.try_first_sign_in(), OrderLoop::SignInOutcome::RetryLater);
  EXPECT_EQ(loop.try_first_sign_in(), OrderLoop::SignInOutcome::SignedIn);
  EXPECT_FALSE(loop.state().access_token.empty());
}

TEST_F(OneStationTest, ANewerPairingRetiresTheOlderLoop) {
  OrderLoop& older = restaurant.start_loop(caixa);
  EXPECT_EQ(older.state().generation, 1u);
  // Starting a second loop for the same pairing raises the generation to 2; the older loop's next
  // cycle returns no value, which tells its caller to stop.
  OrderLoop newer(*caixa.services, caixa.pairing());
  newer.start();
  EXPECT_EQ(newer.state().generation, 2u);
  EXPECT_EQ(older.run_cycle(), std::nullopt);
  EXPECT_EQ(newer.try_first_sign_in(), OrderLoop::SignInOutcome::SignedIn);
  EXPECT_EQ(newer.run_cycle(), kCycleSleep);
}

TEST_F(OneStationTest, ThreeFailedPollsInARowMeanNoConnection) {
  add_order();
  OrderLoop& loop = restaurant.start_loop(caixa);
  loop.run_cycle();
  EXPECT_EQ(caixa.app.status().copy().problema, state::Problema::Nenhum);
  restaurant.backend.inject({.path = "/rest/v1/vendas_itens", .query_contains = "select="},
                            fake::Fault::server_error(500), 3);
  loop.run_cycle();
  loop.run_cycle();
  EXPECT_EQ(caixa.app.status().copy().problema, state::Problema::Nenhum);
  loop.run_cycle();
  EXPECT_EQ(caixa.app.status().copy().problema, state::Problema::SemConexao);
  loop.run_cycle();
  EXPECT_EQ(caixa.app.status().copy().problema, state::Problema::Nenhum);
  // The success started the count again: two more failures change nothing, the third does.
  restaurant.backend.inject({.path = "/rest/v1/vendas_itens", .query_contains = "select="},
                            fake::Fault::server_error(500), 3);
  loop.run_cycle();
  loop.run_cycle();
  // The counter reads 2 after two failures, showing that the success before them reset it to zero.
  EXPECT_EQ(loop.state().kitchen_poll_failures, 2u);
  EXPECT_EQ(caixa.app.status().copy().problema, state::Problema::Nenhum);
  loop.run_cycle();
  EXPECT_EQ(caixa.app.status().copy().problema, state::Problema::SemConexao);
}

TEST_F(OneStationTest, PrinterIdsAreReadEveryTenthCycleOrWhenTheSelectionChanged) {
  OrderLoop& loop = restaurant.start_loop(caixa);
  auto id_reads = [&] {
    std::size_t n = 0;
    for (const auto& r : restaurant.backend.requests("/rest/v1/printers"))
      if (r.method == "GET") ++n;
    return n;
  };
  // Over eleven cycles the ids are read on cycles 1 and 11, once every ten cycles.
  for (int cycle = 1; cycle <= 11; ++cycle) loop.run_cycle();
  EXPECT_EQ(id_reads(), 2u);  // cycles 1 and 11
  // PRINTERS_CHANGED forces a read on the next cycle, which also clears the flag.
  PRINTERS_CHANGED = true;
  loop.run_cycle();
  EXPECT_EQ(id_reads(), 3u);
  EXPECT_FALSE(PRINTERS_CHANGED.load());
}

TEST_F(OneStationTest, AFailedComputerLookUpIsTriedAgainInTheNextCycle) {
  auto item = add_order();
  // One failed computer lookup at start leaves no computer id, so the loop's child tasks are not
  // started yet.
  restaurant.backend.inject({.path = "/rest/v1/computers"}, fake::Fault::server_error(503));
  OrderLoop& loop = restaurant.start_loop(caixa);
  EXPECT_EQ(loop.state().computer_id, std::nullopt);
  EXPECT_TRUE(caixa.children_started.empty());

  // The next cycle looks the computer up again, starts the children with its id and tenant name,
  // and prints the waiting item.
  loop.run_cycle();
  EXPECT_EQ(loop.state().computer_id, caixa.paired.computer_id);
  ASSERT_EQ(caixa.children_started.size(), 1u);
  EXPECT_EQ(caixa.children_started.front().computer_id, caixa.paired.computer_id);
  EXPECT_EQ(caixa.children_started.front().tenant_nome, "Cantina Boa");
  EXPECT_EQ(restaurant.item_status(item), "ticket_enviado");
}

TEST_F(OneStationTest, WithoutAComputerRowOnlyBillsPrint) {
  // An empty answer is a lookup that succeeded but found no row: no id, no children and no kitchen
  // poll, yet bills still print, and the lookup is not repeated.
  restaurant.backend.inject({.path = "/rest/v1/computers"}, fake::Fault::answer(200, "[]"));
  auto item = add_order();
  auto job = add_job(cozinha.printer->address());
  OrderLoop& loop = restaurant.start_loop(caixa);
  loop.run_cycle();
  loop.run_cycle();
  EXPECT_EQ(loop.state().computer_id, std::nullopt);
  EXPECT_TRUE(caixa.children_started.empty());
  EXPECT_EQ(restaurant.item_status(item), "null");
  EXPECT_EQ((*restaurant.backend.row("fila_impressao", job))["status"], "impresso");
  EXPECT_EQ(restaurant.backend.requests("/rest/v1/computers").size(), 1u);
}

TEST_F(OneStationTest, TheLoopsLogLinesAreExact) {
  testing::ScopedLogFile log;
  auto item = add_order();
  auto bill = add_job(cozinha.printer->address());
  OrderLoop& loop = restaurant.start_loop(caixa);
  loop.run_cycle();
  // The second cycle's item poll fails with 500 and its bill poll with 401; the third cycle's
  // claim fails with 503; a newer loop then retires this one.
  restaurant.backend.inject({.method = "GET", .path = "/rest/v1/vendas_itens"},
                            fake::Fault::server_error(500));
  restaurant.backend.inject({.method = "GET", .path = "/rest/v1/fila_impressao"},
                            fake::Fault::expired_token());
  loop.run_cycle();
  auto other = add_order();
  restaurant.backend.inject({.path = "/rest/v1/rpc/claim_print_job"}, fake::Fault::server_error(503));
  loop.run_cycle();
  OrderLoop newer(*caixa.services, caixa.pairing());
  newer.start();
  EXPECT_EQ(loop.run_cycle(), std::nullopt);

  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "[print-bridge] Signed in, watching for kitchen orders...",
                "[print-bridge] Cozinha (1 item(s)) -> ticket_enviado",
                "[print-bridge] recibo " + bill + " -> impresso",
                "ERRO [print-bridge] Poll failed: HTTP status 500 Internal Server Error",
                "ERRO [print-bridge] Recibo poll failed: HTTP status 401 Unauthorized",
                "ERRO [print-bridge] Claim failed for " + other + ": HTTP status 503 Service Unavailable",
                "[print-bridge] A newer pairing took over — stopping this loop.",
            }));
  // The item from the first cycle stays printed despite the later errors.
  EXPECT_EQ(restaurant.item_status(item), "ticket_enviado");
}

TEST_F(OneStationTest, ASignInAnswerThatIsNotJsonLeavesNoTokenInTheLog) {
  testing::ScopedLogFile log;
  // A truncated body, a valid object followed by other text, and a control character inside the
  // token string are all rejected as undecodable.
  const std::string answers[] = {
      R"({"access_token":"segredo.do.token","token_type":"bearer)",
      R"({"access_token":"segredo.do.token"} <html>)",
      "{\"access_token\":\"segredo.do.token\x01\"}",
  };
  OrderLoop loop(*caixa.services, caixa.pairing());
  loop.start();
  for (const auto& answer : answers) {
    restaurant.backend.inject({.path = "/auth/v1/token"}, fake::Fault::answer(200, answer));
    EXPECT_EQ(loop.try_first_sign_in(), OrderLoop::SignInOutcome::RetryLater) << answer;
  }
  auto messages = log.messages();
  ASSERT_EQ(messages.size(), std::size(answers));
  for (const auto& message : messages) {
    EXPECT_TRUE(message.starts_with("ERRO [print-bridge] Sign-in failed: error decoding response body: "))
        << message;
    // Neither the token from the answer nor the pairing token may appear in the logged error.
    EXPECT_EQ(message.find("segredo"), std::string::npos) << message;
    EXPECT_EQ(message.find(caixa.paired.token), std::string::npos) << message;
  }
}

TEST_F(OneStationTest, TheQueueCountIsWrittenOncePerLoopByTheFirstPollWithPrinters) {
  add_order();
  add_order();
  OrderLoop& loop = restaurant.start_loop(caixa);
  EXPECT_EQ(caixa.app.status().copy().na_fila_ao_conectar, std::nullopt);
  loop.run_cycle();
  EXPECT_EQ(caixa.app.status().copy().na_fila_ao_conectar, 2u);

  // Cleared (as a printer-list refresh does) with a new order waiting: the same loop leaves it.
  caixa.app.status().mutate([](state::BridgeStatus& status) { status.na_fila_ao_conectar.reset(); });
  add_order();
  loop.run_cycle();
  EXPECT_EQ(caixa.app.status().copy().na_fila_ao_conectar, std::nullopt);

  // A new loop counts again at its own first poll.
  add_order();
  // A freshly started loop writes the count at its own first poll, here the one new order.
  restaurant.start_loop(caixa).run_cycle();
  EXPECT_EQ(caixa.app.status().copy().na_fila_ao_conectar, 1u);
}

TEST_F(OneStationTest, A401OnTheBillPollRenewsTheSessionInTheNextCycle) {
  OrderLoop& loop = restaurant.start_loop(caixa);
  restaurant.backend.inject({.method = "GET", .path = "/rest/v1/fila_impressao"},
                            fake::Fault::expired_token());
  // A 401 on the bill poll also sets renew_session; the sign-in happens at the start of the next
  // cycle.
  loop.run_cycle();
  EXPECT_TRUE(loop.state().renew_session);
  EXPECT_EQ(restaurant.backend.requests("/auth/v1/token").size(), 1u);
  loop.run_cycle();
  EXPECT_FALSE(loop.state().renew_session);
  EXPECT_EQ(restaurant.backend.requests("/auth/v1/token").size(), 2u);
}

TEST_F(OneStationTest, LastPrintAtMovesAtStartAndBeforeEachPrintOnly) {
  OrderLoop& loop = restaurant.start_loop(caixa);
  // Starting the loop sets LAST_PRINT_AT to the clock's seconds.
  EXPECT_EQ(LAST_PRINT_AT.load(), 1797170820u);

  restaurant.clock.advance(60s);
  loop.run_cycle();  // nothing to print
  EXPECT_EQ(LAST_PRINT_AT.load(), 1797170820u);

  // An item another computer holds is not this computer's print.
  auto held = add_order();
  // The item is marked as already claimed by another computer, so this loop does not print it and
  // LAST_PRINT_AT stays put.
  restaurant.backend.update("vendas_itens", held,
                            {{"comunicacao_status", "imprimindo"},
                             {"claimed_by", restaurant.add_computer("Outro").paired.computer_id},
                             {"claimed_at", "2099-01-01T00:00:00+00:00"}});
  loop.run_cycle();
  EXPECT_EQ(LAST_PRINT_AT.load(), 1797170820u);

  restaurant.clock.advance(60s);
  add_order();
  loop.run_cycle();
  // Two 60 s advances before this print: 1797170820 + 120 = 1797170940.
  EXPECT_EQ(LAST_PRINT_AT.load(), 1797170940u);

  restaurant.clock.advance(60s);
  add_job(cozinha.printer->address());
  loop.run_cycle();
  // A bill print also moves it, here one more minute on: 1797170940 + 60 = 1797171000.
  EXPECT_EQ(LAST_PRINT_AT.load(), 1797171000u);

  // A clock before 1970 reads as 0.
  restaurant.clock.set(std::chrono::system_clock::time_point(-std::chrono::seconds(5)));
  restaurant.start_loop(caixa);
  // With the clock 5 s before the epoch, the seconds count reads 0 instead of a negative or
  // wrapped value.
  EXPECT_EQ(LAST_PRINT_AT.load(), 0u);
}

struct BillQueueTest : OneStationTest {
  json::Json job(const std::string& id) { return *restaurant.backend.row("fila_impressao", id); }
};

TEST_F(BillQueueTest, AFailedBillGoesBackToTheQueueUntilTheFifthAttempt) {
  // An unused port refuses the connection, so every print to this address fails.
  const std::string refused = "127.0.0.1:" + std::to_string(testing::FakePrinter::unused_port());
  auto first_try = add_job(refused, 0);
  auto last_try = add_job(refused, 4);
  OrderLoop& loop = restaurant.start_loop(caixa);
  loop.run_cycle();
  // A failure increments the attempt count: a job at 0 goes to 1 and is queued again, while a job
  // at 4 reaches 5 and is set to "erro" with the message.
  EXPECT_EQ(job(first_try)["status"], "pendente");
  EXPECT_EQ(job(first_try)["tentativas"], 1);
  EXPECT_EQ(job(last_try)["status"], "erro");
  EXPECT_EQ(job(last_try)["tentativas"], 5);
  EXPECT_EQ(job(last_try)["erro"], "print failed: IO error: Connection refused (os error 111)");
}

TEST_F(BillQueueTest, ALostOutcomeWriteIsSentAgainUntilItLands) {
  auto id = add_job(cozinha.printer->address());
  // The claim goes through; the outcome write after the print is lost twice.
  restaurant.backend.inject({.method = "PATCH", .path = "/rest/v1/fila_impressao", .query_contains = id},
                            fake::Fault::close_connection(), 2, 1);
  OrderLoop& loop = restaurant.start_loop(caixa);
  loop.run_cycle();
  // The print happened in the first cycle, but its outcome was lost, so the row stays
  // "processando" through the second cycle's failed resend.
  EXPECT_EQ(job(id)["status"], "processando");
  loop.run_cycle();
  EXPECT_EQ(job(id)["status"], "processando");
  loop.run_cycle();
  EXPECT_EQ(job(id)["status"], "impresso");
  EXPECT_EQ(cozinha.printer->wait_for_jobs(1, 5s).size(), 1u);  // printed once, written back later
  EXPECT_TRUE(loop.state().pending_bill_outcomes.empty());
}

TEST_F(BillQueueTest, AKeptOutcomeSentLateNeverReopensABillPrintedElsewhere) {
  const std::string refused = "127.0.0.1:" + std::to_string(testing::FakePrinter::unused_port());
  auto id = add_job(refused);
  // The failure's outcome ("pendente" again) is lost twice: once when first sent, once resent.
  restaurant.backend.inject(
      {.method = "PATCH", .path = "/rest/v1/fila_impressao", .query_contains = "id=eq." + id},
      fake::Fault::server_error(503), 2, 1);
  OrderLoop& loop = restaurant.start_loop(caixa);
  loop.run_cycle();
  loop.run_cycle();
  // The lost failure outcome is kept in the loop state for resending.
  ASSERT_EQ(loop.state().pending_bill_outcomes.size(), 1u);
  EXPECT_EQ(job(id)["status"], "processando");

  // Meanwhile the bill was queued again and another computer printed it.
  restaurant.backend.update("fila_impressao", id, {{"status", "impresso"}});
  loop.run_cycle();
  EXPECT_TRUE(loop.state().pending_bill_outcomes.empty());
  EXPECT_EQ(job(id)["status"], "impresso");
  // The bill stays "impresso" with 0 attempts: the late resend, conditional on "processando",
  // matched nothing and was dropped.
  EXPECT_EQ(job(id)["tentativas"], 0);

  std::vector<std::string> outcome_queries;
  for (const auto& request : restaurant.backend.requests("/rest/v1/fila_impressao"))
    if (request.method == "PATCH" && request.body.find("processando") == std::string::npos)
      outcome_queries.push_back(request.query);
  // The first outcome write filters on the id alone; the two resends also require status
  // "processando", so a bill that moved on is never reopened.
  EXPECT_EQ(outcome_queries,
            (std::vector<std::string>{"id=eq." + id, "id=eq." + id + "&status=eq.processando",
                                      "id=eq." + id + "&status=eq.processando"}));
}

TEST_F(BillQueueTest, ABillForAMissingSaleIsWrittenBackAsNotFound) {
  auto id = add_job(cozinha.printer->address());
  restaurant.backend.inject({.method = "GET", .path = "/rest/v1/vendas"}, fake::Fault::answer(200, "[]"));
  restaurant.start_loop(caixa).run_cycle();
  // A bill whose sale is missing goes back to "pendente" with "venda not found" recorded, and
  // nothing is printed.
  EXPECT_EQ(job(id)["status"], "pendente");
  EXPECT_EQ(job(id)["erro"], "venda not found");
  EXPECT_TRUE(cozinha.printer->jobs().empty());
}

TEST_F(BillQueueTest, ALocalDeviceBillIsClaimedOnlyByTheComputerThatHasThatDevice) {
  // Another computer's USB printer, and one of this computer's own.
  auto elsewhere = add_job("usb:1111:2222");
  restaurant.backend.insert("printers", {{"tenant_id", restaurant.tenant},
                                         {"computer_id", caixa.paired.computer_id},
                                         {"name", "Caixa USB"},
                                         {"connection", "usb"},
                                         {"address", "usb:04b8:0e15"}});
  auto here = add_job("usb:04b8:0e15");
  restaurant.start_loop(caixa).run_cycle();

  // The device of the other computer's bill matches none of this computer's printer rows, so the
  // bill is left unclaimed with no attempt counted.
  EXPECT_EQ(job(elsewhere)["status"], "pendente");
  EXPECT_EQ(job(elsewhere)["tentativas"], 0);
  // Claimed here; this machine has no such device attached, so the print fails honestly.
  EXPECT_EQ(job(here)["tentativas"], 1);
  // The own-device bill is claimed and tried once; the device is not attached, so the attempt
  // fails with the error recorded.
  EXPECT_EQ(job(here)["erro"], "print failed: IO error: USB device not found");
  for (const auto& request : restaurant.backend.requests("/rest/v1/fila_impressao")) {
    // No request's query names the other bill's id, so it was never claimed or written.
    EXPECT_EQ(request.query.find(elsewhere), std::string::npos) << "the other computer's bill was touched";
  }
}

}  // namespace
}  // namespace mesalo::print_bridge
