/*
 * Finds a replaced computer of the same restaurant whose printers this one can take over, and
 * performs the takeover. Both paths load the stored pairing, sign in as the agent and call a
 * backend procedure built by procedure_call. The offer path keeps the first usable computer of the
 * answer, then runs a presence scan on its printer addresses through the runtime. The takeover
 * path sends the other computer's id, refreshes this computer's printer list and raises the
 * printer signals.
 */
#include "agent/recovery.hpp"

#include <vector>

#include "agent/printer_refresh.hpp"
#include "agent/stations.hpp"
#include "backend/answers.hpp"
#include "backend/lookups.hpp"
#include "backend/requests.hpp"
#include "backend/sign_in.hpp"
#include "backend/url.hpp"
#include "print_bridge/signals.hpp"
#include "printers/recovery_check.hpp"
#include "state/local_files.hpp"
#include "state/row_readers.hpp"
#include "support/http_client.hpp"

namespace mesalo::agent {
namespace {

using json::Json;

// A POST to the backend's procedure endpoint for `name`, with `arguments` as the JSON body. The
// listing passes an empty object.
HttpRequest procedure_call(const ServiceSettings& settings, std::string_view token, std::string_view name,
                           const Json& arguments) {
  HttpRequest request = backend::build_request(HttpMethod::Post, settings.api_key, token,
                                               backend::Url::rpc(settings.backend_url, name).str());
  backend::set_json_body(request, arguments);
  return request;
}

// A missing key, or a value as_i64 cannot read, counts as 0, so an answer without counts still
// gives {"impressoras":0,"pedidos_na_fila":0}.
std::int64_t count_or_zero(const Json& answer, std::string_view key) {
  const Json* value = json::member(answer, key);
  if (!value) return 0;
  return json::as_i64(*value).value_or(0);
}

}  // namespace

std::optional<state::RecoveryCandidate> read_recovery_candidate(const Json& answer) {
  const Json* ok = json::member(answer, "ok");
  if (!ok || !ok->is_boolean() || !ok->get<bool>()) return std::nullopt;
  const Json* computers = json::member(answer, "computadores");
  if (!computers || !computers->is_array()) return std::nullopt;
  for (const Json& computer : *computers) {
    auto id = json::string_member(computer, "id");
    const Json* printers = json::member(computer, "printers");
    // A computer lacking a text id, a printers array or any printer collect_recovery_printers
    // keeps is skipped, so a later computer can still be offered. The name is optional.
    if (!id || !printers || !printers->is_array()) continue;
    auto impressoras = state::collect_recovery_printers(*printers);
    if (impressoras.empty()) continue;
    return state::RecoveryCandidate{*id, json::string_member(computer, "name"), std::move(impressoras)};
  }
  return std::nullopt;
}

std::optional<state::RecoveryCandidate> find_recovery_candidate(const ServiceSettings& settings, Runtime& runtime,
                                                                const printers::PrinterDevices& devices) {
  auto pairing = state::load_pairing();
  if (!pairing) return std::nullopt;
  HttpClient client;
  auto token = backend::sign_in_agent(client, settings, pairing->email, pairing->token);
  if (!token) return std::nullopt;
  auto answer = backend::send_json(
      client, procedure_call(settings, *token, "listar_computadores_para_recuperar", Json::object()),
      backend::Judgement::SuccessStatus);
  if (!answer) return std::nullopt;
  auto candidate = read_recovery_candidate(answer->body);
  if (!candidate) return std::nullopt;

  // The addresses go to the scan in candidate order, and its results are matched back by index.
  std::vector<std::string> addresses;
  for (const auto& printer : candidate->impressoras) addresses.push_back(printer.address);
  auto found = printers::run_recovery_scan_job(runtime, std::move(addresses), devices);
  // A failed scan still returns the candidate with no `encontrada` changed. The loop stops at the
  // shorter list: with 3 printers and 2 results, the third keeps its initial value.
  if (found) {
    for (std::size_t i = 0; i < candidate->impressoras.size() && i < found->size(); ++i)
      candidate->impressoras[i].encontrada = (*found)[i];
  }
  return candidate;
}

Json listar_recuperacao(const ServiceSettings& settings, Runtime& runtime, const printers::PrinterDevices& devices) {
  auto candidate = find_recovery_candidate(settings, runtime, devices);
  if (!candidate) return nullptr;
  return state::recovery_candidate_json(*candidate);
}

std::expected<Json, std::string> recuperar_impressoras(state::AppHandle& app, const ServiceSettings& settings,
                                                       std::string_view computer_id) {
  auto pairing = state::load_pairing();
  if (!pairing) return std::unexpected(std::string(kNotPaired));
  HttpClient client;
  auto token = backend::sign_in_agent(client, settings, pairing->email, pairing->token);
  if (!token) return std::unexpected(token.error());

  Json arguments = Json::object();
  arguments["p_computer_id"] = computer_id;
  auto answer = backend::send_json(client, procedure_call(settings, *token, "recuperar_impressoras", arguments),
                                   backend::Judgement::SuccessStatus);
  if (!answer) {
    // Each failure kind maps to its own text for the window; the client's message is not passed
    // on.
    switch (answer.error().kind) {
      case backend::FailureKind::Transport: return std::unexpected(std::string(backend::kNoConnection));
      case backend::FailureKind::Status: return std::unexpected(std::string(kRecoveryRetry));
      case backend::FailureKind::Body: return std::unexpected(std::string(backend::kInvalidAnswer));
    }
  }
  const Json& body = answer->body;
  const Json* ok = json::member(body, "ok");
  if (!ok || !ok->is_boolean() || !ok->get<bool>()) {
    return std::unexpected(json::string_member(body, "error").value_or(std::string(kRecoveryRefused)));
  }

  // A failed computer-id lookup or refresh does not fail the command, since the backend already
  // accepted the takeover. The signals below are raised either way.
  if (auto own_id = backend::fetch_computer_id(client, settings, *token, pairing->token))
    (void)refresh_printers(app, client, settings, *token, *own_id);
  print_bridge::PRINTERS_CHANGED.exchange(true);
  print_bridge::RECHECK_PRINTERS.exchange(true);

  Json outcome = Json::object();
  outcome["impressoras"] = count_or_zero(body, "impressoras");
  outcome["pedidos_na_fila"] = count_or_zero(body, "pedidos_na_fila");
  return outcome;
}

}  // namespace mesalo::agent
