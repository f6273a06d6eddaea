/*
 * Carries out printer test requests from the panel. Each cycle polls this computer's pendente
 * impressao_testes rows through painel::poll_guarded and marks tests older than
 * kTestRequestLifetimeSeconds as NaoSaiu with ComputadorDesligado. For each other test with an
 * address, it moves the status from pendente to imprimindo, prints a test page and writes the
 * final status and reason mapped by test_outcome. While a test runs its label is shown, and it is
 * cleared later; every carried-out test sets RECHECK_PRINTERS and updates LAST_PRINT_AT.
 */
#include "print_bridge/painel_tests.hpp"

#include <fmt/format.h>

#include "backend/answers.hpp"
#include "backend/printer_stamp.hpp"
#include "backend/requests.hpp"
#include "backend/url.hpp"
#include "painel/backoff.hpp"
#include "painel/guarded_poll.hpp"
#include "print_bridge/row_fields.hpp"
#include "print_bridge/signals.hpp"
#include "state/log.hpp"
#include "state/status_setters.hpp"
#include "tickets/timestamp.hpp"

namespace mesalo::print_bridge {

namespace {

using painel::TestReason;
using painel::TestStatus;

constexpr std::string_view kTestSelect =
    "id,printer_id,criado_em,origem,pracas(nome),printers(name,address,connection,pracas(nome,ativo,ordem))";

// One test request read from a row; only id is required, and every other field may be absent.
struct PanelTest {
  std::string id;
  std::optional<std::string> printer_id;
  std::optional<std::int64_t> criado_em;
  std::optional<std::string> address;
  std::optional<std::string> printer_name;
  std::optional<std::string> praca_name;
};

// Fallback label source: the first station linked to the printer whose ativo is not false. A
// missing or non-boolean ativo counts as active, and stations without a text nome are skipped.
std::optional<std::string> first_active_praca(const json::Json& row) {
  const json::Json* pracas = at_path(row, {"printers", "pracas"});
  if (!pracas || !pracas->is_array()) return std::nullopt;
  for (const auto& praca : *pracas) {
    const json::Json* ativo = json::member(praca, "ativo");
    if (ativo && ativo->is_boolean() && !ativo->get<bool>()) continue;
    if (auto nome = json::string_member(praca, "nome")) return nome;
  }
  return std::nullopt;
}

std::optional<PanelTest> read_panel_test(const json::Json& row) {
  auto id = text_at(row, {"id"});
  if (!id) return std::nullopt;
  PanelTest test{.id = std::move(*id),
                 .printer_id = text_at(row, {"printer_id"}),
                 .criado_em = std::nullopt,
                 .address = text_at(row, {"printers", "address"}),
                 .printer_name = text_at(row, {"printers", "name"}),
                 .praca_name = text_at(row, {"pracas", "nome"})};
  // A criado_em that fails to parse leaves the time stamp empty, so that test never expires.
  if (auto criado = text_at(row, {"criado_em"})) test.criado_em = tickets::parse_iso8601_timestamp(*criado);
  if (!test.praca_name) test.praca_name = first_active_praca(row);
  return test;
}

std::string test_label(const PanelTest& test) {
  if (test.praca_name) return fmt::format("praça {}", *test.praca_name);
  if (test.printer_name) return fmt::format("impressora {}", *test.printer_name);
  return "impressora";
}

// A test with no time stamp never expires. Example: one created at 1000 has expired only once now
// exceeds 1000 plus the lifetime.
bool expired(const PanelTest& test, std::uint64_t now) {
  if (!test.criado_em) return false;
  // A time stamp in the future never expires.
  return *test.criado_em < static_cast<std::int64_t>(now) - kTestRequestLifetimeSeconds;
}

// Runs the test job on the shared runtime and waits for it. A job error becomes a report with Erro
// health on a network target and no status_after, which test_outcome maps to NaoSaiu with reason
// Erro.
tickets::TestPrintReport print_test(BridgeServices& services, const PanelTest& test) {
  auto job =
      tickets::run_painel_test_job(shared_runtime(), services.printers, services.clock, services.sleeper,
                                   *test.address, test.printer_name, test.praca_name);
  auto report = job.join();
  if (report) return *report;
  return tickets::TestPrintReport{.health = tickets::Erro{report.error()},
                                  .target_kind = tickets::PrinterKind::Network,
                                  .status_after = std::nullopt};
}

// Uses the injected clear_test_label_later when it is set; otherwise the label goes to
// painel::clear_teste_painel_later with one static ThreadSleeper shared by all calls.
void clear_label_later(BridgeServices& services, std::string label) {
  if (services.clear_test_label_later) {
    services.clear_test_label_later(std::move(label));
    return;
  }
  static ThreadSleeper sleeper;
  (void)painel::clear_teste_painel_later(services.app, std::move(label), sleeper);
}

void carry_out(BridgeServices& services, const BridgeLoopState& loop, const PanelTest& test) {
  const auto& client = *services.client;
  const auto& settings = services.settings;
  // The move from pendente to imprimindo must succeed before anything prints; if it fails, this
  // test is skipped.
  if (!painel::update_teste_status(client, settings, loop.access_token, test.id, TestStatus::Pendente,
                                   TestStatus::Imprimindo, std::nullopt))
    return;
  std::string label = test_label(test);
  state::set_teste_painel(services.app, label);
  LAST_PRINT_AT.store(unix_seconds(services.clock.now()));

  tickets::TestPrintReport report = print_test(services, test);
  TestOutcome outcome = test_outcome(report);
  if (report.health) {
    state::log_error(fmt::format("[painel] teste {} em {}: {}", test.id, label,
                                 tickets::fmt_printer_health(*report.health)),
                     services.clock);
  }
  // The final update moves the status from imprimindo, and its result is not checked.
  painel::update_teste_status(client, settings, loop.access_token, test.id, TestStatus::Imprimindo,
                              outcome.status, outcome.reason);
  state::log_info(
      fmt::format(
          "[painel] teste {} em {} -> {}{}", test.id, label, painel::test_status_text(outcome.status),
          outcome.reason ? fmt::format(" ({})", painel::test_reason_text(*outcome.reason)) : std::string()),
      services.clock);
  // The printer is stamped only when the page is known to have come out and the test names a
  // printer.
  if (outcome.status == TestStatus::Saiu && test.printer_id) {
    backend::send_ignored(
        client, backend::build_printer_stamp_request(settings, loop.access_token, *test.printer_id));
  }
  RECHECK_PRINTERS.store(true);
  clear_label_later(services, std::move(label));
}

}  // namespace

// Any health problem gives NaoSaiu. Saude status 1, 2 and 3 give SemPapel, TampaAberta and
// SemResposta, and any other value gives Erro. NaoAbriu gives SemResposta on a network target,
// else ImpressoraNaoEncontrada. With no health problem, status_after 1 or 2 give the same first
// two reasons. Saiu needs status_after 0 on a network target; anything else, such as a non-network
// target reporting 0, gives SemConfirmacao.
TestOutcome test_outcome(const tickets::TestPrintReport& report) {
  using tickets::PrinterKind;
  if (report.health) {
    if (const auto* saude = std::get_if<tickets::Saude>(&*report.health)) {
      switch (saude->status) {
        case 1:
          return {TestStatus::NaoSaiu, TestReason::SemPapel};
        case 2:
          return {TestStatus::NaoSaiu, TestReason::TampaAberta};
        case 3:
          return {TestStatus::NaoSaiu, TestReason::SemResposta};
        default:
          return {TestStatus::NaoSaiu, TestReason::Erro};
      }
    }
    if (std::holds_alternative<tickets::NaoAbriu>(*report.health)) {
      return {TestStatus::NaoSaiu, report.target_kind == PrinterKind::Network
                                       ? TestReason::SemResposta
                                       : TestReason::ImpressoraNaoEncontrada};
    }
    return {TestStatus::NaoSaiu, TestReason::Erro};
  }
  if (report.status_after == 1) return {TestStatus::NaoSaiu, TestReason::SemPapel};
  if (report.status_after == 2) return {TestStatus::NaoSaiu, TestReason::TampaAberta};
  if (report.status_after == 0 && report.target_kind == PrinterKind::Network)
    return {TestStatus::Saiu, std::nullopt};
  return {TestStatus::SemConfirmacao, std::nullopt};
}

void run_painel_tests(BridgeServices& services, const BridgeLoopState& loop) {
  if (!loop.computer_id) return;
  auto url = backend::Url::rest(services.settings.backend_url, "impressao_testes")
                 .select(kTestSelect)
                 .eq("computer_id", *loop.computer_id)
                 .eq("status", "pendente")
                 .order("criado_em.asc")
                 .limit(kTestRequestsPerCycle);
  auto polled = painel::poll_guarded(*services.client, services.settings, loop.access_token,
                                     painel::kTestesKey, url.str(), services.monotonic_now());
  // A transport error skips every test for this cycle.
  if (polled.transport_error) {
    state::log_error(fmt::format("[painel] testes: {}", *polled.transport_error), services.clock);
    return;
  }

  for (const auto& row : polled.rows) {
    auto test = read_panel_test(row);
    if (!test) continue;
    if (expired(*test, unix_seconds(services.clock.now()))) {
      painel::update_teste_status(*services.client, services.settings, loop.access_token, test->id,
                                  TestStatus::Pendente, TestStatus::NaoSaiu, TestReason::ComputadorDesligado);
      state::log_info(fmt::format("[painel] teste {} expirado sem imprimir", test->id), services.clock);
      continue;
    }
    // Tests whose printer has no address stay pendente until the expiry check above catches them.
    if (!test->address) continue;
    carry_out(services, loop, *test);
  }
}

}  // namespace mesalo::print_bridge
