/*
 * Runs the monitor loop. Each pass reads this computer's printer rows from the backend, checks
 * every row concurrently with check_printer, and stores the fresh entries in the shared bridge
 * status. It then refreshes the tray and, for printers that just went offline, emits an event and
 * a notification. Passes repeat every kMonitorPeriod, or sooner when RECHECK_PRINTERS is raised.
 * The loop ends once BRIDGE_GENERATION no longer matches the context's generation.
 */
#include "printers/printer_monitor.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "backend/answers.hpp"
#include "backend/requests.hpp"
#include "backend/url.hpp"
#include "print_bridge/signals.hpp"
#include "printers/printer_check.hpp"

namespace mesalo::printers {
namespace {

using CheckResult = std::optional<std::pair<std::size_t, state::PrinterStatus>>;

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

std::optional<json::Json> read_printer_rows(const CheckServices& services, const print_bridge::ChildTaskContext& context,
                                            std::string_view token) {
  // Ordering by created_at and then id gives a stable row order. The embedded pracas are ordered
  // by ordem.
  auto url = backend::Url::rest(services.settings.backend_url, "printers")
                 .select("id,name,connection,address,colunas,last_printed_at,pracas(nome,ativo,ordem)")
                 .eq("computer_id", context.computer_id)
                 .order("created_at.asc,id.asc")
                 .param("pracas.order", "ordem.asc");
  auto answer = backend::send_json(*services.client,
                                   backend::build_get_request(services.settings.api_key, token, url.str()),
                                   backend::Judgement::SuccessStatus);
  // A transport failure, a non-success status or a non-array body skips the pass and leaves the
  // shared status untouched.
  if (!answer || !answer->body.is_array()) return std::nullopt;
  return std::move(answer->body);
}

}  // namespace

std::vector<state::PrinterStatus> select_newly_failing(const std::vector<state::PrinterStatus>& fresh,
                                                       const std::vector<state::PrinterStatus>& current) {
  std::vector<state::PrinterStatus> failing;
  for (const state::PrinterStatus& entry : fresh) {
    if (entry.online) continue;
    auto before = std::find_if(current.begin(), current.end(),
                               [&](const state::PrinterStatus& old) { return old.id == entry.id; });
    // An offline printer counts as newly failing when it was absent or online before. One that
    // stays offline is reported only once.
    if (before == current.end() || before->online) failing.push_back(entry);
  }
  return failing;
}

std::pair<std::string, std::string> failing_notification(const state::PrinterStatus& printer) {
  // Pracas "Cozinha" and "Bar" with no paper give "Cozinha, Bar · Sem papel". Without pracas, the
  // printer's name is used.
  std::string subject = printer.pracas.empty() ? printer.name : join(printer.pracas, ", ");
  const std::string estado = printer.estado.value_or("");
  bool paper_or_cover = estado == "sem_papel" || estado == "tampa_aberta";
  std::string title;
  if (estado == "sem_papel") {
    title = fmt::format("{} · Sem papel", subject);
  } else if (estado == "tampa_aberta") {
    title = fmt::format("{} · Tampa aberta", subject);
  } else {
    title = fmt::format("{} · Impressora não responde", subject);
  }
  std::string body;
  // fila 1 gives "1 pedido na fila." and fila 3 gives "3 pedidos na fila.". The closing sentence
  // is added only for paper and cover problems.
  if (printer.fila < 1) {
    body = "Os próximos pedidos esperam na fila e imprimem assim que ela voltar.";
  } else {
    body = fmt::format("{} pedido{} na fila.", printer.fila, printer.fila == 1 ? "" : "s");
    if (paper_or_cover) body = fmt::format("{} Imprimem assim que ela voltar.", body);
  }
  return {std::move(title), std::move(body)};
}

void refresh_bridge_status(const CheckServices& services, const print_bridge::ChildTaskContext& context) {
  // The token is copied once per pass, so every check of the pass uses the same token.
  std::string token = context.token->copy();
  auto rows = read_printer_rows(services, context, token);
  if (!rows) return;

  std::vector<TaskHandle<CheckResult>> checks;
  for (std::size_t index = 0; index < rows->size(); ++index) {
    // Each task gets its own token copy and the moved row. services is captured by reference and
    // stays valid because every task is joined below.
    checks.push_back(services.runtime.spawn([&services, token, row = std::move((*rows)[index]), index] {
      return check_printer(services, token, row, index);
    }));
  }
  std::vector<std::pair<std::size_t, state::PrinterStatus>> results;
  for (const auto& check : checks) {
    auto result = check.join();
    // A task that failed, or a row that check_printer rejected, is dropped.
    if (result && *result) results.push_back(std::move(**result));
  }
  // Sorting by row index guarantees the backend's row order in the fresh list.
  std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<state::PrinterStatus> fresh;
  for (auto& [index, entry] : results) fresh.push_back(std::move(entry));

  // The comparison and the replacement happen inside one mutate, so newly failing printers are
  // judged against exactly the list being replaced.
  std::vector<state::PrinterStatus> failing = services.app.status().mutate([&](state::BridgeStatus& status) {
    auto newly_failing = select_newly_failing(fresh, status.printers);
    status.connected = true;
    status.tenant_nome = context.tenant_nome;
    status.printers = std::move(fresh);
    return newly_failing;
  });
  services.app.refresh_tray(services.app.status().copy());
  for (const state::PrinterStatus& printer : failing) {
    (void)services.app.emit(kPrinterFailingEvent, state::printer_status_json(printer));
    auto [title, body] = failing_notification(printer);
    (void)services.app.notify(title, body);
  }
}

void run_printer_monitor(const CheckServices& services, const print_bridge::ChildTaskContext& context,
                         Sleeper& sleeper) {
  for (;;) {
    if (print_bridge::BRIDGE_GENERATION.load() != context.generation) return;
    // The flag is cleared before the pass. A request raised during the pass then survives, keeps
    // verificando set, and cuts the wait short.
    print_bridge::RECHECK_PRINTERS.exchange(false);
    refresh_bridge_status(services, context);
    if (!print_bridge::RECHECK_PRINTERS.load()) {
      services.app.status().mutate([](state::BridgeStatus& status) { status.verificando = false; });
    }
    // One wait for the period, cut short by a recheck request; an early wake-up without one
    // waits out the rest of the period.
    auto pass_end = services.steady_now();
    for (;;) {
      auto waited = services.steady_now() - pass_end;
      // An early wake-up without a recheck request sleeps again for only the rest of the period.
      if (waited >= kMonitorPeriod || print_bridge::RECHECK_PRINTERS.load()) break;
      sleeper.sleep_until_raised(print_bridge::RECHECK_PRINTERS,
                                 std::chrono::ceil<std::chrono::milliseconds>(kMonitorPeriod - waited));
    }
  }
}

TaskHandle<void> start_printer_monitor(state::AppHandle& app, const ServiceSettings& settings,
                                       const print_bridge::ChildTaskContext& context, Runtime& runtime) {
  // settings and context are copied into the task, while app and runtime are captured by reference
  // and must outlive it. The static sleeper is shared by every monitor task started here.
  return runtime.spawn([&app, settings, context, &runtime] {
    static ThreadSleeper sleeper;
    CheckServices services{.app = app, .client = context.client, .settings = settings, .runtime = runtime};
    run_printer_monitor(services, context, sleeper);
  });
}

}  // namespace mesalo::printers
