/*
 * Checks the printer monitor. It first tests the pure helpers: picking newly failing printers,
 * building their notification texts, and reading the failed-item count from a Content-Range
 * header. It then runs whole passes on a MonitoredComputer whose fake backend, printers, clock and
 * app journal can be inspected. A pass reads the printer rows and checks each device. It updates
 * the shared BridgeStatus in backend order, writes the estado and papel_status columns by PATCH,
 * and announces a printer once when it turns failing. run_printer_monitor repeats passes on a
 * period and runs one at once when RECHECK_PRINTERS is raised. It stops once BRIDGE_GENERATION
 * moves past the context's generation.
 */
#include "printers/printer_monitor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "printers/printer_check.hpp"
#include "state/status_setters.hpp"
#include "support/fake_printer.hpp"
#include "support/monitored_computer.hpp"
#include "support/recording_sleeper.hpp"
#include "support/scoped_app_data_dir.hpp"
#include "support/scoped_log_file.hpp"

namespace mesalo::printers {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using mesalo::testing::FakePrinter;
using mesalo::testing::MonitoredComputer;
using std::chrono::seconds;

constexpr std::uint8_t kPaperOutReply = 0x32;
constexpr std::uint8_t kCoverOpenReply = 0x16;

// Builds a status entry with the fixed name "Térmica", which the notification title falls back to
// when pracas is empty.
state::PrinterStatus entry(std::string id, bool online, std::optional<std::string> estado = std::nullopt,
                           std::int64_t fila = 0, std::vector<std::string> pracas = {}) {
  return {.id = std::move(id), .name = "Térmica", .fila = fila, .online = online, .estado = std::move(estado),
          .pracas = std::move(pracas)};
}

std::vector<std::string> ids_of(const std::vector<state::PrinterStatus>& entries) {
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  return ids;
}

TEST(FailingPrinters, OnlyThoseThatWereNotAlreadyFailing) {
  // Only offline entries in fresh can be newly failing. "a" was online before, "b" was already
  // offline, and "e" is online now, so neither "b" nor "e" is chosen.
  std::vector<state::PrinterStatus> current = {entry("a", true), entry("b", false), entry("c", false),
                                               entry("c", true)};
  std::vector<state::PrinterStatus> fresh = {entry("a", false), entry("b", false), entry("c", false),
                                             entry("d", false), entry("e", true)};
  // "c": the first entry of that id decides. "d": new in this pass.
  EXPECT_THAT(ids_of(select_newly_failing(fresh, current)), ElementsAre("a", "d"));
  // With no previous pass, every offline entry is new, kept in fresh's order.
  EXPECT_THAT(ids_of(select_newly_failing(fresh, {})), ElementsAre("a", "b", "c", "d"));
}

TEST(FailingPrinters, NotificationTexts) {
  struct Case {
    state::PrinterStatus printer;
    std::string title;
    std::string body;
  };
  // The title is the pracas joined with ", " (or the printer's name when there are none), then the
  // state's text; a missing estado reads as not responding. With an empty queue the body is the
  // waiting text; otherwise it is "N pedido(s) na fila.". The tampa_aberta row also appends the
  // resume sentence.
  const std::vector<Case> cases = {
      {entry("p", false, "sem_papel"), "Térmica · Sem papel",
       "Os próximos pedidos esperam na fila e imprimem assim que ela voltar."},
      {entry("p", false, "tampa_aberta", 1, {"Bar"}), "Bar · Tampa aberta",
       "1 pedido na fila. Imprimem assim que ela voltar."},
      {entry("p", false, "inacessivel", 3, {"Bar", "Grelha"}), "Bar, Grelha · Impressora não responde",
       "3 pedidos na fila."},
      {entry("p", false, std::nullopt, 2), "Térmica · Impressora não responde", "2 pedidos na fila."},
  };
  for (const Case& c : cases) {
    auto [title, body] = failing_notification(c.printer);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(body, c.body);
  }
}

TEST(FailedItemCount, ReadsTheTotalOfTheContentRange) {
  struct Case {
    std::optional<std::string> header;
    std::int64_t fila;
  };
  // Only the text after the first '/', up to any further '/', is read. It must be a whole decimal
  // number with at most one sign. Anything else gives 0, including an overflow, a missing header
  // or no '/'. "\x01" "5" is split so the escape cannot swallow the 5 as another hex digit.
  for (const Case& c : {Case{"0-0/7", 7}, Case{"*/0", 0}, Case{"0-0/+12", 12}, Case{"0-0/-3", -3},
                        Case{"0-0/12/9", 12}, Case{"0-0/", 0}, Case{"0-0/1x", 0}, Case{"7", 0},
                        Case{"0-0/+-3", 0}, Case{"0-0/\x01" "5", 0}, Case{"0-0/99999999999999999999", 0},
                        Case{std::nullopt, 0}}) {
    EXPECT_EQ(fila_from_content_range(c.header), c.fila) << c.header.value_or("(none)");
  }
}

class Monitor : public ::testing::Test {
 protected:
  MonitoredComputer computer;
};

TEST_F(Monitor, PaperOutAndCoverOpenAreShownWrittenAndAnnouncedOnce) {
  FakePrinter paper, cover, fine;
  paper.set_status_reply(2, kPaperOutReply);
  cover.set_status_reply(2, kCoverOpenReply);
  std::string paper_id = computer.add_printer("Cozinha", paper.address());
  std::string cover_id = computer.add_printer("Bar", cover.address());
  std::string fine_id = computer.add_printer("Caixa", fine.address());
  computer.add_praca("Grelha", cover_id);

  computer.pass();

  state::BridgeStatus status = computer.app.status().copy();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.tenant_nome, "Cantina Boa");
  ASSERT_EQ(ids_of(status.printers), (std::vector<std::string>{paper_id, cover_id, fine_id}));
  EXPECT_EQ(status.printers[0].estado, "sem_papel");
  EXPECT_EQ(status.printers[1].estado, "tampa_aberta");
  EXPECT_EQ(status.printers[2].estado, std::nullopt);
  EXPECT_EQ(std::vector<bool>({status.printers[0].online, status.printers[1].online, status.printers[2].online}),
            std::vector<bool>({false, false, true}));
  EXPECT_EQ(computer.column(paper_id, "estado"), "sem_papel");
  EXPECT_EQ(computer.column(paper_id, "papel_status"), "sem_papel");
  EXPECT_EQ(computer.column(cover_id, "estado"), "tampa_aberta");
  EXPECT_EQ(computer.column(fine_id, "estado"), "ok");
  EXPECT_EQ(computer.column(fine_id, "papel_status"), "ok");
  // The journal holds one tray refresh per pass, then an event and a notification for each printer
  // turning failing. The cover-open title uses the praca "Grelha" instead of the printer name
  // "Bar".
  EXPECT_THAT(computer.app.summaries(), ElementsAre("tray", "event: printer-failing", "notification: Cozinha · Sem papel",
                                                     "event: printer-failing", "notification: Grelha · Tampa aberta"));
  // No app call in the pass ran while the status lock was held.
  EXPECT_FALSE(computer.app.any_call_under_status_lock());

  computer.app.clear_journal();
  computer.pass();
  EXPECT_THAT(computer.app.summaries(), ElementsAre("tray"));
  // Nothing changed and less than a minute passed: no write at all.
  EXPECT_EQ(computer.patches(paper_id).size(), 2u);
}

TEST_F(Monitor, OneMissedConnectionIsForgivenTheSecondIsReportedAndAnnouncedOnce) {
  FakePrinter printer;
  std::string id = computer.add_printer("Cozinha", printer.address());
  computer.pass();
  printer.set_mode(FakePrinter::Mode::Refuse);

  // The first refused connection is forgiven: the entry stays online with no estado, and the
  // estado column stays "ok". papel_status turns "desconhecido", since no paper reading came in.
  computer.pass();
  state::PrinterStatus first_miss = computer.app.status().copy().printers.at(0);
  EXPECT_TRUE(first_miss.online);
  EXPECT_EQ(first_miss.estado, std::nullopt);
  EXPECT_EQ(computer.column(id, "estado"), "ok");
  EXPECT_EQ(computer.column(id, "papel_status"), "desconhecido");
  EXPECT_THAT(computer.app.notifications(), IsEmpty());

  // The second miss turns the printer offline as inacessivel, written to the column as
  // "nao_responde". The third pass finds it still failing and adds no second notification.
  computer.pass();
  computer.pass();
  state::PrinterStatus missing = computer.app.status().copy().printers.at(0);
  EXPECT_FALSE(missing.online);
  EXPECT_EQ(missing.estado, "inacessivel");
  EXPECT_EQ(computer.column(id, "estado"), "nao_responde");
  EXPECT_EQ(computer.column(id, "papel_status"), "desconhecido");
  EXPECT_EQ(computer.app.notifications(),
            (std::vector<std::pair<std::string, std::string>>{
                {"Cozinha · Impressora não responde",
                 "Os próximos pedidos esperam na fila e imprimem assim que ela voltar."}}));

  printer.set_mode(FakePrinter::Mode::Answer);
  computer.pass();
  EXPECT_TRUE(computer.app.status().copy().printers.at(0).online);
  EXPECT_EQ(computer.column(id, "estado"), "ok");
  EXPECT_EQ(computer.column(id, "papel_status"), "ok");

  // One answering pass cleared the failing state, so this new pair of misses counts as a new
  // failure.
  printer.set_mode(FakePrinter::Mode::Refuse);
  computer.pass();
  computer.pass();
  EXPECT_EQ(computer.app.notifications().size(), 2u);  // back online in between: announced again
}

TEST_F(Monitor, EstadoIsRewrittenEveryMinutePapelStatusOnlyOnChange) {
  FakePrinter printer;
  std::string id = computer.add_printer("Cozinha", printer.address());
  computer.pass();
  computer.advance(seconds(59));
  computer.pass();
  // 59 s after the first pass nothing is due, so only that pass's two patches exist.
  EXPECT_EQ(computer.patches(id).size(), 2u);

  computer.advance(seconds(1));
  computer.pass();
  auto bodies = computer.patches(id);
  ASSERT_EQ(bodies.size(), 3u);
  // The first pass writes estado and papel_status as separate PATCH bodies. At 60 s only estado is
  // sent again, because papel_status has not changed.
  EXPECT_EQ(json::dump(bodies[0]), R"({"estado":"ok","estado_em":"now"})");
  EXPECT_EQ(json::dump(bodies[1]), R"({"papel_status":"ok","papel_status_em":"now"})");
  EXPECT_EQ(json::dump(bodies[2]), R"({"estado":"ok","estado_em":"now"})");
}

TEST_F(Monitor, RefusedWritesAreRetriedAndAMissingColumnIsLeftAloneForTenMinutes) {
  mesalo::testing::ScopedLogFile log;
  const std::string muted_line =
      "[painel] papel_status: indisponível no servidor (404 Not Found); tento de novo em 10 min.";
  FakePrinter first, second;
  std::string first_id = computer.add_printer("Cozinha", first.address());
  fake::FaultMatch first_patch{.method = "PATCH", .path = "/rest/v1/printers", .query_contains = first_id};
  // The printer's first PATCH gets a 500 and its second a 404 saying papel_status does not exist.
  // So the estado write is refused and papel_status is muted.
  computer.backend.inject(first_patch, fake::Fault::answer_json(500, {{"message", "falhou"}}));
  computer.backend.inject(first_patch, fake::Fault::answer_json(404, {{"message", "column papel_status does not exist"}}));
  computer.pass();
  // Both columns read "null" because neither write was stored.
  EXPECT_EQ(computer.column(first_id, "estado"), "null");
  EXPECT_EQ(computer.column(first_id, "papel_status"), "null");
  EXPECT_THAT(log.messages(), ElementsAre(muted_line));

  // The refused `estado` is sent again; `papel_status` is left alone for every printer.
  std::string second_id = computer.add_printer("Bar", second.address());
  computer.advance(seconds(599));
  // At 599 s the refused estado write is tried again and stored, and the new printer's estado is
  // written too. papel_status stays muted for every printer, the new one included.
  computer.pass();
  EXPECT_EQ(computer.column(first_id, "estado"), "ok");
  EXPECT_EQ(computer.column(second_id, "estado"), "ok");
  EXPECT_EQ(computer.column(first_id, "papel_status"), "null");
  EXPECT_EQ(computer.column(second_id, "papel_status"), "null");

  computer.advance(seconds(1));
  // At the full 600 s the mute ends, and papel_status is written for both printers.
  computer.pass();
  EXPECT_EQ(computer.column(first_id, "papel_status"), "ok");
  EXPECT_EQ(computer.column(second_id, "papel_status"), "ok");
  EXPECT_THAT(log.messages(), ElementsAre(muted_line));  // the muting was logged once
}

TEST_F(Monitor, FailedItemsMakeAPrinterOffline) {
  FakePrinter printer;
  std::string id = computer.add_printer("Cozinha", printer.address());
  // Two failed items set fila to 2 and turn the printer offline, while estado stays unset because
  // the device itself answered.
  computer.add_failed_items(id, 2);
  computer.pass();
  state::PrinterStatus shown = computer.app.status().copy().printers.at(0);
  EXPECT_EQ(shown.fila, 2);
  EXPECT_FALSE(shown.online);
  EXPECT_EQ(shown.estado, std::nullopt);
  EXPECT_EQ(computer.app.notifications(),
            (std::vector<std::pair<std::string, std::string>>{{"Cozinha · Impressora não responde", "2 pedidos na fila."}}));
  auto counts = computer.backend.requests("/rest/v1/vendas_itens");
  ASSERT_EQ(counts.size(), 1u);
  // The count asks for a single id row with Prefer: count=exact and Range 0-0. The total in the
  // backend's Content-Range, read by fila_from_content_range, gives the count.
  EXPECT_EQ(counts[0].query, "select=id&printer_id=eq." + id + "&comunicacao_status=eq.ticket_falhou");
  EXPECT_EQ(counts[0].header("Prefer"), "count=exact");
  EXPECT_EQ(counts[0].header("Range"), "0-0");
}

TEST_F(Monitor, DevicesWithoutANetworkAddressAreAskedByTheirKind) {
  computer.spooler.printers = {"Balcao"};
  // The spooler's status read fails, yet the entry stays online. Both this winspool target and the
  // USB target count as online, with papel_status "desconhecido".
  computer.spooler.status_error = "cupsd parado";
  std::string spooler_id = computer.add_printer("Balcão", "winspool:Balcao", "windows");
  std::string usb_id = computer.add_printer("Etiquetas", "usb:04b8:0e15", "usb");
  computer.pass();
  auto printers = computer.app.status().copy().printers;
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_TRUE(printers[0].online);
  EXPECT_TRUE(printers[1].online);
  for (const auto& id : {spooler_id, usb_id}) {
    EXPECT_EQ(computer.column(id, "estado"), "ok");
    EXPECT_EQ(computer.column(id, "papel_status"), "desconhecido");
  }
}

TEST_F(Monitor, AFailedPrinterReadLeavesTheRecordAsItWas) {
  FakePrinter printer;
  computer.add_printer("Cozinha", printer.address());
  computer.pass();
  const state::BridgeStatus before = computer.app.status().copy();
  ASSERT_EQ(before.printers.size(), 1u);

  const std::vector<fake::Fault> faults = {fake::Fault::expired_token(), fake::Fault::server_error(503),
                                           fake::Fault::answer_json(200, {{"ok", true}}), fake::Fault::not_json(),
                                           fake::Fault::close_connection()};
  for (const auto& fault : faults) {
    // Each injected failure gets a fresh start: connected is forced false and the journal is
    // cleared, so any status write or tray refresh by the pass would show.
    computer.app.status().mutate([](state::BridgeStatus& s) { s.connected = false; });
    computer.app.clear_journal();
    // An expired token, a server error, a 200 holding an object, a body that is not JSON and a
    // dropped connection each leave the printer list, connected flag and journal as they were.
    computer.backend.inject({.method = "GET", .path = "/rest/v1/printers"}, fault);
    computer.pass();
    state::BridgeStatus after = computer.app.status().copy();
    EXPECT_FALSE(after.connected);
    EXPECT_EQ(after.printers, before.printers);
    EXPECT_THAT(computer.app.summaries(), IsEmpty());
  }

  // A valid empty array counts as an answer: the pass marks the bridge connected and clears the
  // printer list.
  computer.backend.inject({.method = "GET", .path = "/rest/v1/printers"}, fake::Fault::answer_json(200, json::Json::array()));
  computer.pass();
  EXPECT_TRUE(computer.app.status().copy().connected);
  EXPECT_THAT(computer.app.status().copy().printers, IsEmpty());
}

TEST_F(Monitor, EntriesFollowTheBackendOrderWhateverOrderTheChecksEnd) {
  FakePrinter slow, quick;
  slow.set_mode(FakePrinter::Mode::Silent);  // answers the status query only by its time-out
  std::string slow_id = computer.add_printer("Lenta", slow.address());
  std::string quick_id = computer.add_printer("Rapida", quick.address());
  computer.pass();
  // The quick check finishes first, but the entries keep the backend's order.
  EXPECT_EQ(ids_of(computer.app.status().copy().printers), (std::vector<std::string>{slow_id, quick_id}));
}

TEST_F(Monitor, LoopRunsAPassEveryTenSecondsAtOnceOnRecheckAndEndsWithItsGeneration) {
  FakePrinter printer;
  computer.add_printer("Cozinha", printer.address());
  // fetch_add returns the old value, so adding 1 gives the new current generation: 5 becomes 6 and
  // the context gets 6. The loop ends once the global moves past this value, as the fetch_add at
  // wait 3 makes it.
  computer.context.generation = print_bridge::BRIDGE_GENERATION.fetch_add(1) + 1;
  // Clears a flag an earlier test may have left raised, so pass 2 comes only from the raise inside
  // the first wait.
  print_bridge::RECHECK_PRINTERS.store(false);
  computer.app.status().mutate([](state::BridgeStatus& s) { s.verificando = true; });
  // The second pass's count request stalls; the flag is raised again meanwhile.
  computer.backend.inject({.path = "/rest/v1/vendas_itens"}, fake::Fault::stall(std::chrono::milliseconds(300)), 1, 1);
  // Waits until the backend has seen two count requests, which happens during pass 2, then raises
  // the flag that causes pass 3.
  std::thread raise_during_second_pass([&] {
    if (computer.backend.wait_for_requests("/rest/v1/vendas_itens", 2, seconds(20)))
      print_bridge::RECHECK_PRINTERS.store(true);
  });

  // How long each wait lasts before it returns: the first is cut short by a new selection
  // saved meanwhile, the second ends early without a request (as a spurious wake-up does).
  const std::vector<std::chrono::milliseconds> waited = {seconds(2), seconds(4), seconds(6), seconds(10)};
  mesalo::testing::RecordingSleeper sleeper;
  // Runs at each recorded sleep instead of real time passing. wait is the index of that sleep, and
  // the fake clock advances by the table's time for it, or by the full requested time past the
  // table. Wait 0 saves a new selection and raises the flag. Wait 3 moves the generation on.
  sleeper.meanwhile = [&] {
    std::size_t wait = sleeper.sleeps.size() - 1;
    computer.advance(wait < waited.size() ? waited[wait] : sleeper.sleeps.back());
    if (wait == 0) {
      state::set_verificando(computer.app);
      print_bridge::RECHECK_PRINTERS.store(true);
    }
    if (wait == 3) print_bridge::BRIDGE_GENERATION.fetch_add(1);
  };
  // Runs on this thread and returns only when the generation check ends the loop, so the join
  // follows the whole run.
  run_printer_monitor(computer.services, computer.context, sleeper);
  raise_during_second_pass.join();

  // Pass 1 at once; a wait for the period, cut short: pass 2 on the raised flag, pass 3 at
  // once on the flag raised during pass 2; a wait woken after 4 s, then one for the rest of the
  // period, pass 4; a wait for the period, and the due pass finds the generation moved on.
  EXPECT_EQ(sleeper.sleeps,
            (std::vector<std::chrono::milliseconds>{seconds(10), seconds(10), seconds(6), seconds(10)}));
  std::vector<bool> verificando;
  for (const auto& copy : computer.app.tray_refreshes()) verificando.push_back(copy.verificando);
  // Each pass's tray copy shows what the previous pass's end left.
  EXPECT_EQ(verificando, (std::vector<bool>{true, true, true, false}));
  EXPECT_FALSE(computer.app.status().copy().verificando);
}

TEST_F(Monitor, TheOrderLoopsStarterRunsTheMonitorUntilANewerLoop) {
  mesalo::testing::ScopedAppDataDir data;  // the process's MAC cache file, if any, goes there
  FakePrinter printer;
  computer.add_printer("Cozinha", printer.address());
  computer.context.generation = print_bridge::BRIDGE_GENERATION.fetch_add(1) + 1;

  // start_printer_monitor runs the monitor as a background task. The journal turning non-empty
  // marks its first pass.
  TaskHandle<void> monitor = start_printer_monitor(computer.app, computer.backend.settings(), computer.context);
  ASSERT_TRUE(computer.app.wait_until([](const auto& journal) { return !journal.empty(); }, seconds(20)));
  EXPECT_EQ(computer.app.status().copy().printers.size(), 1u);

  print_bridge::BRIDGE_GENERATION.fetch_add(1);
  // Moving the generation alone would leave the task in its periodic wait. Raising the flag as
  // well wakes it, so it sees the newer generation within the 5 s allowed below.
  print_bridge::RECHECK_PRINTERS.store(true);
  EXPECT_TRUE(monitor.wait_until(std::chrono::steady_clock::now() + seconds(5)));
  // Only the first pass ran: once woken, the loop ended instead of starting another pass.
  EXPECT_EQ(computer.app.tray_refreshes().size(), 1u);
}

}  // namespace
}  // namespace mesalo::printers
