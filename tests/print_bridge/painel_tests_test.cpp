// The order loop's stage for the dashboard's test prints, against the fake backend and a
// scripted printer port.
#include "print_bridge/painel_tests.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "painel/backoff.hpp"
#include "print_bridge/restaurant_fixture.hpp"
#include "state/status_setters.hpp"
#include "support/fake_printer_port.hpp"
#include "support/scoped_log_file.hpp"

namespace mesalo::print_bridge {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tickets::PrinterKind;

// 2026-12-13 14:07:00 UTC is the fixture clock's time.
constexpr const char* kFresh = "2026-12-13T14:06:30+00:00";

// A printer port whose transport can blow up inside the blocking job.
struct BreakablePort : testing::FakePrinterPort {
  // When set, open_sink throws instead of handing back the base fake's sink, so the failure
  // happens inside the running print job rather than as an open error the job can report.
  bool explode = false;
  std::expected<std::unique_ptr<printers::ByteSink>, std::string> open_sink(
      std::string_view address) override {
    // A throw, not a returned error, is what the stage must turn into motivo erro with a "tarefa
    // interrompida" error line, as AJobThatDiesIsReportedAsInterrupted expects.
    if (explode) throw std::runtime_error("driver crashed");
    return FakePrinterPort::open_sink(address);
  }
};

// Fixture with one computer, Caixa, in a fake restaurant, wired to the breakable port and a
// label-recording callback, with its order loop started before each test.
struct PainelTestsTest : ::testing::Test {
  // Reset on both ends so a mute left by one test, such as the missing-table case, cannot suppress
  // polls in the next test.
  PainelTestsTest() { painel::reset_painel_backoff_for_tests(); }
  ~PainelTestsTest() override { painel::reset_painel_backoff_for_tests(); }

  // Declared before caixa because members initialize in declaration order and caixa is bound to a
  // computer that restaurant creates.
  testing::Restaurant restaurant;
  // Optional so the log file can be opened at the end of SetUp, after loop startup has already
  // written its own lines.
  std::optional<testing::ScopedLogFile> log_file;
  testing::Computer& caixa = restaurant.add_computer("Caixa");
  BreakablePort port;
  // Labels the stage hands to clear_test_label_later, kept in call order instead of starting a
  // delayed clearing task.
  std::vector<std::string> labels_to_clear;

  void SetUp() override {
    // monotonic_now reads caixa.monotonic on each call, so a test moves the stage's clock just by
    // adding to that field.
    caixa.services = std::make_unique<BridgeServices>(BridgeServices{
        .app = caixa.app,
        .client = restaurant.client,
        .settings = restaurant.backend.settings(),
        .printers = port,
        .clock = restaurant.clock,
        .sleeper = caixa.sleeper,
        .monotonic_now = [this] { return caixa.monotonic; },
        .clear_test_label_later = [this](std::string label) { labels_to_clear.push_back(std::move(label)); },
    });
    // The loop must start before the stage runs, because stage() reads its state, including the
    // access token the requests carry.
    restaurant.start_loop(caixa);
    // Both journals are cleared after startup so assertions count only the stage's own requests
    // and app events.
    restaurant.backend.clear_journal();
    caixa.app.clear_journal();
    log_file.emplace();  // the stage's lines only
  }
  std::vector<std::string> log_messages() const { return log_file->messages(); }

  // Inserts a network printer for this tenant and computer and returns the new row's id.
  std::string add_printer(const std::string& name, const std::string& address) {
    return restaurant.backend.insert("printers", {{"tenant_id", restaurant.tenant},
                                                  {"computer_id", caixa.paired.computer_id},
                                                  {"name", name},
                                                  {"connection", "network"},
                                                  {"address", address}})["id"];
  }
  // criado_em defaults to kFresh, 30 s before the fixture clock; printer_id and praca_id may be
  // null.
  std::string add_test(const json::Json& printer_id, const std::string& criado_em = kFresh,
                       const json::Json& praca_id = nullptr) {
    return restaurant.backend.insert("impressao_testes", {{"tenant_id", restaurant.tenant},
                                                          {"computer_id", caixa.paired.computer_id},
                                                          {"printer_id", printer_id},
                                                          {"praca_id", praca_id},
                                                          {"origem", "painel"},
                                                          {"criado_em", criado_em}})["id"];
  }
  // Strings come back unquoted and anything else through dump, so a null motivo compares equal to
  // "null".
  std::string field(const std::string& id, const std::string& column) const {
    const json::Json value = (*restaurant.backend.row("impressao_testes", id))[column];
    return value.is_string() ? value.get<std::string>() : value.dump();
  }
  // One pass of the stage over the loop's current state.
  void stage() { run_painel_tests(*caixa.services, caixa.loop->state()); }
};

TEST_F(PainelTestsTest, APrintedTestGoesOutOnTheWireAndStampsThePrinter) {
  auto printer = add_printer("Cozinha", "127.0.0.1:9100");
  auto id = add_test(printer);
  stage();

  const std::string key = restaurant.backend.api_key();
  const std::string token = caixa.loop->state().access_token;
  auto journal = restaurant.backend.journal();
  // Exactly four requests: poll, claim, outcome write and printer stamp; each must carry the API
  // key and the loop's bearer token.
  ASSERT_EQ(journal.size(), 4u);
  for (const auto& e : journal) {
    EXPECT_EQ(e.header("apikey"), key);
    EXPECT_EQ(e.header("Authorization"), "Bearer " + token);
  }
  // The poll takes at most 5 pending rows for this computer, oldest criado_em first.
  EXPECT_EQ(journal[0].method + " " + journal[0].target,
            "GET /rest/v1/impressao_testes?select=id,printer_id,criado_em,origem,pracas(nome),"
            "printers(name,address,connection,pracas(nome,ativo,ordem))&computer_id=eq." +
                caixa.paired.computer_id + "&status=eq.pendente&order=criado_em.asc&limit=5");
  // The status=eq.pendente filter makes the claim conditional; an empty representation back means
  // nothing was claimed, as AClaimAnotherComputerWonIsSkippedSilently shows.
  EXPECT_EQ(journal[1].method + " " + journal[1].target,
            "PATCH /rest/v1/impressao_testes?id=eq." + id + "&status=eq.pendente");
  EXPECT_EQ(journal[1].header("Prefer"), "return=representation");
  EXPECT_EQ(journal[1].body, R"({"motivo":null,"status":"imprimindo"})");
  // The outcome write is likewise conditioned on the row still being imprimindo.
  EXPECT_EQ(journal[2].method + " " + journal[2].target,
            "PATCH /rest/v1/impressao_testes?id=eq." + id + "&status=eq.imprimindo");
  EXPECT_EQ(journal[2].body, R"({"motivo":null,"status":"saiu"})");
  // Only the saiu outcome stamps the printer; TheReportDecidesTheOutcome checks that
  // last_printed_at stays null otherwise.
  EXPECT_EQ(journal[3].method + " " + journal[3].target, "PATCH /rest/v1/printers?id=eq." + printer);

  EXPECT_EQ(field(id, "status"), "saiu");
  EXPECT_TRUE((*restaurant.backend.row("printers", printer))["last_printed_at"].is_string());
  EXPECT_FALSE(port.sink->bytes().empty());
  EXPECT_THAT(log_messages(), ElementsAre("[painel] teste " + id + " em impressora Cozinha -> saiu"));
  EXPECT_TRUE(RECHECK_PRINTERS.load());
  EXPECT_EQ(LAST_PRINT_AT.load(), 1797170820u);
  // No praça is linked, so the label falls back to the printer's name.
  EXPECT_THAT(labels_to_clear, ElementsAre("impressora Cozinha"));
  EXPECT_EQ(caixa.app.status().copy().teste_painel, "impressora Cozinha");
  EXPECT_THAT(caixa.app.summaries(), ElementsAre("event: teste-painel"));
}

// The newline in the name becomes a space, so the forged timestamp stays inside the one real log
// line.
TEST_F(PainelTestsTest, APrinterNameCannotForgeALogLine) {
  auto printer = add_printer("Deck\n2099-01-01 00:00:00Z [print-bridge] linha forjada", "127.0.0.1:9100");
  auto id = add_test(printer);
  stage();
  EXPECT_EQ(field(id, "status"), "saiu");
  EXPECT_THAT(log_file->lines(),
              ElementsAre("2026-12-13 14:07:00Z [painel] teste " + id +
                          " em impressora Deck 2099-01-01 00:00:00Z [print-bridge] linha forjada -> saiu"));
}

// What the printer does, and what the request is closed with.
struct OutcomeCase {
  const char* what;
  PrinterKind kind;
  // Consumed in order: one entry means the job stops at the pre-print check, and an empty list
  // means status is never asked.
  std::vector<printers::StatusCode> statuses;  // before and after printing, as asked
  // When set, opening the sink fails with this text.
  std::optional<std::string> open_error;
  const char* status;
  // Expected as field() renders it, so "null" stands for no motivo.
  const char* motivo;
  // Whether any bytes reached the sink.
  bool printed;
  const char* failure;  // the error line's debug form, when there is one
};

// Each case gets its own printer at 127.0.0.n, so the kind set for that address applies to that
// case only.
TEST_F(PainelTestsTest, TheReportDecidesTheOutcome) {
  const std::vector<OutcomeCase> cases = {
      {"paper out before", PrinterKind::Network, {1}, {}, "nao_saiu", "sem_papel", false, "Saude(1)"},
      {"cover open before", PrinterKind::Network, {2}, {}, "nao_saiu", "tampa_aberta", false, "Saude(2)"},
      {"unreachable before", PrinterKind::Network, {3}, {}, "nao_saiu", "sem_resposta", false, "Saude(3)"},
      {"network printer missing",
       PrinterKind::Network,
       {0},
       "Connection refused (os error 111)",
       "nao_saiu",
       "sem_resposta",
       false,
       "NaoAbriu(\"Connection refused (os error 111)\")"},
      {"spooler printer missing",
       PrinterKind::Spooler,
       {0},
       "OpenPrinter falhou",
       "nao_saiu",
       "impressora_nao_encontrada",
       false,
       "NaoAbriu(\"OpenPrinter falhou\")"},
      {"USB printer missing",
       PrinterKind::UsbOrSerial,
       {},
       "no device",
       "nao_saiu",
       "impressora_nao_encontrada",
       false,
       "NaoAbriu(\"no device\")"},
      {"paper ran out while printing",
       PrinterKind::Network,
       {0, 1},
       {},
       "nao_saiu",
       "sem_papel",
       true,
       nullptr},
      {"spooler door open after",
       PrinterKind::Spooler,
       {0, 2},
       {},
       "nao_saiu",
       "tampa_aberta",
       true,
       nullptr},
      {"spooler fine after", PrinterKind::Spooler, {0, 0}, {}, "sem_confirmacao", "null", true, nullptr},
      {"network silent after", PrinterKind::Network, {0, 3}, {}, "sem_confirmacao", "null", true, nullptr},
      {"USB sent", PrinterKind::UsbOrSerial, {}, {}, "sem_confirmacao", "null", true, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string address = fmt::format("127.0.0.{}:9100", ++n);
    port.kinds[address] = c.kind;
    port.status_script.assign(c.statuses.begin(), c.statuses.end());
    port.open_error = c.open_error;
    // The sink is shared by all cases, so printing is judged by growth since this case began.
    auto before = port.sink->bytes().size();
    // Cleared per case so each case must raise the flag again, whatever its outcome.
    RECHECK_PRINTERS.store(false);
    auto printer = add_printer("Bar", address);
    auto id = add_test(printer);
    stage();
    EXPECT_EQ(field(id, "status"), c.status);
    EXPECT_EQ(field(id, "motivo"), c.motivo);
    EXPECT_EQ(port.sink->bytes().size() > before, c.printed);
    EXPECT_TRUE(RECHECK_PRINTERS.load());
    EXPECT_TRUE((*restaurant.backend.row("printers", printer))["last_printed_at"].is_null());
    auto messages = log_messages();
    // The suffix appears only with a motivo: "-> nao_saiu (sem_papel)" but plain "->
    // sem_confirmacao".
    const std::string reason = std::string(c.motivo) == "null" ? "" : fmt::format(" ({})", c.motivo);
    EXPECT_EQ(messages.back(),
              fmt::format("[painel] teste {} em impressora Bar -> {}{}", id, c.status, reason));
    // Only cases with a failure form expect an ERRO line, just before the outcome line.
    if (c.failure) {
      EXPECT_EQ(messages[messages.size() - 2],
                fmt::format("ERRO [painel] teste {} em impressora Bar: {}", id, c.failure));
    }
  }
}

TEST_F(PainelTestsTest, AJobThatDiesIsReportedAsInterrupted) {
  port.explode = true;
  auto id = add_test(add_printer("Cozinha", "127.0.0.1:9100"));
  stage();
  EXPECT_EQ(field(id, "status"), "nao_saiu");
  EXPECT_EQ(field(id, "motivo"), "erro");
  EXPECT_THAT(
      log_messages(),
      ElementsAre("ERRO [painel] teste " + id + " em impressora Cozinha: Erro(\"tarefa interrompida\")",
                  "[painel] teste " + id + " em impressora Cozinha -> nao_saiu (erro)"));
}

// Against the fixture clock, a request 601 s old is closed unprinted, one exactly 600 s old still
// prints, a Z suffix parses like +00:00, and a future timestamp is not refused.
TEST_F(PainelTestsTest, StaleAndUnusableRequestsAreNotPrinted) {
  auto printer = add_printer("Cozinha", "127.0.0.1:9100");
  auto expired = add_test(printer, "2026-12-13T13:56:59+00:00");  // 601 s old
  auto just_in_time = add_test(printer, "2026-12-13T13:57:00Z");  // 600 s old
  auto future = add_test(printer, "2027-06-01T00:00:00+00:00");
  // A request without a printer is neither printed nor closed; it stays pendente.
  auto no_address = add_test(nullptr);
  RECHECK_PRINTERS.store(false);
  stage();
  EXPECT_EQ(field(expired, "status"), "nao_saiu");
  EXPECT_EQ(field(expired, "motivo"), "computador_desligado");
  EXPECT_EQ(field(just_in_time, "status"), "saiu");
  EXPECT_EQ(field(future, "status"), "saiu");
  EXPECT_EQ(field(no_address, "status"), "pendente");
  auto messages = log_messages();
  EXPECT_EQ(messages.front(), "[painel] teste " + expired + " expirado sem imprimir");
  // One label per printed request; the expired and printerless rows queue none.
  EXPECT_EQ(labels_to_clear.size(), 2u);
}

TEST_F(PainelTestsTest, AClaimAnotherComputerWonIsSkippedSilently) {
  auto id = add_test(add_printer("Cozinha", "127.0.0.1:9100"));
  // The claim PATCH answers 200 with an empty array, so the row counts as taken elsewhere.
  restaurant.backend.inject({.method = "PATCH", .query_contains = "status=eq.pendente"},
                            fake::Fault::answer(200, "[]"));
  RECHECK_PRINTERS.store(false);
  stage();
  EXPECT_EQ(field(id, "status"), "pendente");
  // Nothing is opened, logged, flagged or announced for a lost claim.
  EXPECT_TRUE(port.calls.empty());
  EXPECT_THAT(log_messages(), IsEmpty());
  EXPECT_FALSE(RECHECK_PRINTERS.load());
  EXPECT_THAT(caixa.app.summaries(), IsEmpty());
}

TEST_F(PainelTestsTest, ALostOutcomeWriteIsLoggedAndLeavesTheRowPrinting) {
  auto id = add_test(add_printer("Cozinha", "127.0.0.1:9100"));
  // Only the imprimindo-to-saiu write fails; the claim and the print itself succeed.
  restaurant.backend.inject({.method = "PATCH", .query_contains = "status=eq.imprimindo"},
                            fake::Fault::server_error(500));
  stage();
  EXPECT_EQ(field(id, "status"), "imprimindo");
  // The write failure is logged, but the outcome line still reports what the printer did.
  EXPECT_THAT(log_messages(),
              ElementsAre("ERRO [painel] teste " + id + ": 500 Internal Server Error ao gravar saiu",
                          "[painel] teste " + id + " em impressora Cozinha -> saiu"));
  // The poll reads only pending rows: it is not printed again.
  auto jobs = port.sink->flushes;
  // A second pass must not print again, since the row is no longer pendente.
  stage();
  EXPECT_EQ(port.sink->flushes, jobs);
}

// A praça set on the request wins; otherwise the label uses the printer's active praça (inactive
// Bar is skipped), before the printer's own name.
TEST_F(PainelTestsTest, TheLabelNamesTheStationFirst) {
  auto printer = add_printer("Epson", "127.0.0.1:9100");
  auto inactive = restaurant.backend.insert(
      "pracas",
      {{"tenant_id", restaurant.tenant}, {"nome", "Bar"}, {"printer_id", printer}, {"ativo", false}});
  restaurant.backend.insert("pracas",
                            {{"tenant_id", restaurant.tenant}, {"nome", "Grelha"}, {"printer_id", printer}});
  auto sobremesas =
      restaurant.backend.insert("pracas", {{"tenant_id", restaurant.tenant}, {"nome", "Sobremesas"}});
  add_test(printer, "2026-12-13T14:06:00+00:00", sobremesas["id"]);
  add_test(printer, "2026-12-13T14:06:10+00:00");
  stage();
  // Order follows criado_em ascending, matching the poll's ordering.
  EXPECT_THAT(labels_to_clear, ElementsAre("praça Sobremesas", "praça Grelha"));
  EXPECT_EQ(caixa.app.status().copy().teste_painel, "praça Grelha");
  (void)inactive;
}

TEST_F(PainelTestsTest, AMissingTableMutesThePollForTenMinutes) {
  // A 404 carrying code 42P01 is treated as a missing table.
  restaurant.backend.inject({.method = "GET", .path = "/rest/v1/impressao_testes"},
                            fake::Fault::answer_json(404, {{"code", "42P01"}}));
  stage();
  // After 599 s the poll is still muted and no request is sent.
  caixa.monotonic += 599s;
  stage();
  EXPECT_EQ(restaurant.backend.requests("/rest/v1/impressao_testes").size(), 1u);
  // At exactly 600 s the mute ends and the poll goes out again.
  caixa.monotonic += 1s;
  stage();
  EXPECT_EQ(restaurant.backend.requests("/rest/v1/impressao_testes").size(), 2u);
  EXPECT_THAT(log_messages(),
              ElementsAre("[painel] impressao_testes: indisponível no servidor (404 Not Found); "
                          "tento de novo em 10 min."));
  // A refusal of another kind mutes nothing and writes nothing.
  restaurant.backend.inject({.method = "GET", .path = "/rest/v1/impressao_testes"},
                            fake::Fault::server_error(500));
  // A 500 mutes nothing: both passes poll, taking the count from 2 to 4, and no new log line is
  // written.
  stage();
  stage();
  EXPECT_EQ(restaurant.backend.requests("/rest/v1/impressao_testes").size(), 4u);
  EXPECT_EQ(log_messages().size(), 1u);
}

// The clearing task leaves a later test's label alone.
TEST(TestLabel, ClearsOnlyItsOwnLabelFiveSecondsLater) {
  testing::RecordingAppHandle app;
  testing::RecordingSleeper sleeper;
  Runtime runtime;
  // Label A is set, then replaced by B, as when a second test arrives before the first one's
  // clearing task wakes.
  state::set_teste_painel(app, std::string("impressora A"));
  state::set_teste_painel(app, std::string("impressora B"));
  // The first test's task finds the second test's label and leaves it.
  ASSERT_TRUE(painel::clear_teste_painel_later(app, "impressora A", sleeper, runtime).join());
  EXPECT_EQ(app.status().copy().teste_painel, "impressora B");
  // The task for B finds its own label and clears it to nullopt.
  ASSERT_TRUE(painel::clear_teste_painel_later(app, "impressora B", sleeper, runtime).join());
  EXPECT_EQ(app.status().copy().teste_painel, std::nullopt);
  // Three events: two sets and B's clear; A's task changes nothing and announces nothing.
  EXPECT_THAT(app.summaries(),
              ElementsAre("event: teste-painel", "event: teste-painel", "event: teste-painel"));
  // No app call may happen while the status lock is held.
  EXPECT_FALSE(app.any_call_under_status_lock());
  // Each task sleeps 5 s before it checks the label.
  EXPECT_THAT(sleeper.sleeps, ElementsAre(5s, 5s));
}

}  // namespace
}  // namespace mesalo::print_bridge
