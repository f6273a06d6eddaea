/*
 * Runs one printer search for this computer's pending requests. The guarded poll reads them, and
 * one PATCH claims them all as procurando. run_steps starts each discovery step on the runtime and
 * waits for them under one deadline. The distinct printers are upserted, older rows of settled
 * connection kinds are deleted, and the requests are closed with the outcome. RunningSteps carries
 * steps that missed the deadline across calls, so a hung step is not started again while it runs.
 */
#include "painel/printer_search.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "backend/answers.hpp"
#include "backend/requests.hpp"
#include "backend/url.hpp"
#include "painel/backoff.hpp"
#include "painel/guarded_poll.hpp"
#include "state/log.hpp"

namespace mesalo::painel {

namespace {

constexpr std::string_view kSeparator = " · ";
constexpr std::string_view kSaveFailed = "Não foi possível gravar o resultado.";

struct Gathered {
  std::vector<printers::FoundPrinter> found;
  std::vector<std::string> errors;
  // Connection kinds whose step ended in time without an error: only their old rows may go.
  std::vector<std::string> settled_kinds;
};

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += kSeparator;
    out += part;
  }
  return out;
}

Gathered run_steps(PainelServices& services, RunningSteps& running) {
  // One deadline serves all steps and is counted before any is spawned, so the waits total at most
  // search_deadline. For example, three steps wait 20 s in all, not 60.
  const auto deadline = std::chrono::steady_clock::now() + services.search_deadline;
  const auto deadline_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(services.search_deadline).count();
  std::vector<std::optional<TaskHandle<printers::SearchStepResult>>> tasks;
  for (std::size_t i = 0; i < services.steps.size(); ++i) {
    // A step still running from an earlier search gets no new task and reports the timeout again
    // below.
    if (running.still_running(i))
      tasks.emplace_back(std::nullopt);
    else
      tasks.emplace_back(services.runtime.spawn(services.steps[i].run));
  }
  Gathered gathered;
  for (std::size_t i = 0; i < services.steps.size(); ++i) {
    const SearchStep& step = services.steps[i];
    // A late task is kept in RunningSteps rather than joined, so this call returns at the deadline
    // while the task keeps running.
    if (!tasks[i] || !tasks[i]->wait_until(deadline)) {
      gathered.errors.push_back(fmt::format("{}: demorou mais de {} s", step.name, deadline_seconds));
      if (tasks[i]) running.keep(i, *tasks[i]);
      continue;
    }
    auto result = tasks[i]->join();
    if (!result) {
      gathered.errors.push_back(fmt::format("{}: {}", step.name, result.error()));
      continue;
    }
    // Printers from a step that also reported an error are kept, but its kind is not settled, so
    // its old rows stay.
    std::ranges::move(result->printers, std::back_inserter(gathered.found));
    if (result->erro)
      gathered.errors.push_back(fmt::format("{}: {}", step.name, *result->erro));
    else
      gathered.settled_kinds.push_back(step.connection);
  }
  return gathered;
}

HttpRequest with_token(const PainelServices& services, HttpMethod method, const std::string& token,
                       const backend::Url& url) {
  return backend::build_request(method, services.settings.api_key, token, url.str());
}

bool succeeded(const std::expected<HttpResponse, std::string>& sent) {
  return sent && sent->status >= 200 && sent->status <= 299;
}

}  // namespace

std::vector<std::string> collect_busca_ids(const json::Json& rows) {
  std::vector<std::string> ids;
  if (!rows.is_array()) return ids;
  for (const auto& row : rows) {
    if (auto id = json::string_member(row, "id")) ids.push_back(std::move(*id));
  }
  return ids;
}

json::Json build_impressora_encontrada_row(const printers::FoundPrinter& found, std::string_view tenant_id,
                                           std::string_view computer_id) {
  json::Json row = json::Json::object();
  row["tenant_id"] = tenant_id;
  row["computer_id"] = computer_id;
  row["connection"] = found.connection;
  row["address"] = found.address;
  row["nome"] = found.label;
  row["modelo"] = found.model ? json::Json(*found.model) : json::Json(nullptr);
  row["visto_em"] = backend::kNow;
  return row;
}

// The first of each duplicate wins. Two network entries at the same address keep the first one's
// label and model.
std::vector<printers::FoundPrinter> distinct_found_printers(std::vector<printers::FoundPrinter> found) {
  std::vector<printers::FoundPrinter> distinct;
  for (auto& printer : found) {
    bool seen = std::ranges::any_of(distinct, [&](const printers::FoundPrinter& kept) {
      return kept.connection == printer.connection && kept.address == printer.address;
    });
    if (!seen) distinct.push_back(std::move(printer));
  }
  return distinct;
}

bool RunningSteps::still_running(std::size_t step) const {
  // A slot past the end, or an empty slot, means there is no earlier task. A finished task frees
  // the step for a new spawn.
  return step < tasks_.size() && tasks_[step] && !tasks_[step]->ready();
}

void RunningSteps::keep(std::size_t step, TaskHandle<printers::SearchStepResult> task) {
  // The vector grows on demand, so steps may be kept in any order.
  if (tasks_.size() <= step) tasks_.resize(step + 1);
  tasks_[step] = std::move(task);
}

void run_search_stage(PainelServices& services, RunningSteps& running, const SearchContext& context) {
  const auto& client = *services.client;
  const auto& base = services.settings.backend_url;

  auto read = backend::Url::rest(base, "impressao_pedidos_busca")
                  .select("id,criado_em")
                  .eq("computer_id", context.computer_id)
                  .eq("status", "pendente")
                  .order("criado_em.asc");
  const json::Json rows =
      poll_guarded(client, services.settings, context.token, kBuscaKey, read.str(), services.monotonic_now())
          .rows;
  // The rows are also empty when the key is muted or the poll failed, so nothing is claimed then.
  if (rows.empty()) return;
  const std::vector<std::string> ids = collect_busca_ids(rows);
  if (ids.empty()) return;
  // Rows are ordered by criado_em ascending, so the last one is the newest request. Rows seen
  // before it are dropped later.
  const std::string newest = json::string_member(rows.back(), "criado_em").value_or("");

  // Keeping status pendente in the filter leaves alone requests that have already moved on.
  auto claim_url =
      backend::Url::rest(base, "impressao_pedidos_busca").in_quoted("id", ids).eq("status", "pendente");
  auto claim = backend::build_patch_request(services.settings.api_key, context.token, claim_url.str());
  backend::set_json_body(claim, json::Json{{"status", "procurando"}});
  // If the claim fails nothing has changed, so the requests remain pendente for the next cycle.
  if (!succeeded(client.send(claim))) return;
  state::log_info(fmt::format("[painel] procurando impressoras ({} pedido(s))", ids.size()), services.clock);

  Gathered gathered = run_steps(services, running);
  const std::vector<printers::FoundPrinter> found = distinct_found_printers(std::move(gathered.found));

  // Finding no printers means there is nothing to save, and that counts as saved.
  bool saved = true;
  if (!found.empty()) {
    json::Json found_rows = json::Json::array();
    for (const auto& printer : found)
      found_rows.push_back(build_impressora_encontrada_row(printer, context.tenant_id, context.computer_id));
    auto save_url = backend::Url::rest(base, "impressoras_encontradas")
                        .param("on_conflict", "computer_id,connection,address");
    auto save = with_token(services, HttpMethod::Post, context.token, save_url);
    backend::set_prefer(save, "resolution=merge-duplicates,return=minimal");
    backend::set_json_body(save, found_rows);
    saved = succeeded(client.send(save));
  }

  json::Json outcome = json::Json::object();
  if (saved) {
    // Only kinds whose step settled lose rows, and only rows seen before the newest request.
    // Printers just upserted with visto_em set to now therefore remain.
    if (!newest.empty() && !gathered.settled_kinds.empty()) {
      auto drop_url = backend::Url::rest(base, "impressoras_encontradas")
                          .eq("computer_id", context.computer_id)
                          .lt("visto_em", newest)
                          .in_quoted("connection", gathered.settled_kinds);
      backend::send_ignored(client, with_token(services, HttpMethod::Delete, context.token, drop_url));
    }
    outcome["status"] = "concluida";
  } else {
    outcome["status"] = "erro";
  }
  outcome["encontradas"] = found.size();
  outcome["concluido_em"] = backend::kNow;
  // A save failure overrides the step errors. With no step errors, erro is cleared to null.
  if (!saved)
    outcome["erro"] = kSaveFailed;
  else if (gathered.errors.empty())
    outcome["erro"] = nullptr;
  else
    outcome["erro"] = join(gathered.errors);

  // The close filters on procurando, the status the claim set, so requests no longer in that state
  // are not overwritten.
  auto close_url =
      backend::Url::rest(base, "impressao_pedidos_busca").in_quoted("id", ids).eq("status", "procurando");
  auto close = backend::build_patch_request(services.settings.api_key, context.token, close_url.str());
  backend::set_json_body(close, outcome);
  backend::send_ignored(client, close);

  state::log_info(
      fmt::format("[painel] busca {}: {} impressora(s){}", outcome["status"].get<std::string>(), found.size(),
                  gathered.errors.empty() ? std::string() : fmt::format(" · {}", join(gathered.errors))),
      services.clock);
}

}  // namespace mesalo::painel
