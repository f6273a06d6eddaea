/*
 * Gives the backend's text for test-print statuses and reasons, writes a test's status change only
 * while its row still holds the expected status, and clears the window's test label after a delay.
 * update_teste_status builds a PATCH filtered on id and expected status, then judges the answer in
 * two steps, logging failures itself. clear_teste_painel_later runs on the runtime and compares
 * the current label with its own before clearing.
 */
#include "painel/test_status.hpp"

#include <array>

#include <fmt/format.h>

#include "backend/answers.hpp"
#include "backend/requests.hpp"
#include "backend/url.hpp"
#include "state/log.hpp"
#include "state/status_setters.hpp"

namespace mesalo::painel {

// The enum value indexes this array, so its order must follow TestStatus's declaration:
// SemConfirmacao (4) gives "sem_confirmacao"; at() throws for any value outside 0..4.
std::string_view test_status_text(TestStatus status) {
  static constexpr std::array<std::string_view, 5> kTexts = {"pendente", "imprimindo", "saiu", "nao_saiu",
                                                             "sem_confirmacao"};
  return kTexts.at(static_cast<std::size_t>(status));
}

// Same rule for reasons: six entries in enum order, so ComputadorDesligado (3) gives
// "computador_desligado".
std::string_view test_reason_text(TestReason reason) {
  static constexpr std::array<std::string_view, 6> kTexts = {
      "sem_resposta", "sem_papel", "tampa_aberta", "computador_desligado", "impressora_nao_encontrada",
      "erro"};
  return kTexts.at(static_cast<std::size_t>(reason));
}

bool update_teste_status(const HttpClient& client, const ServiceSettings& settings,
                         std::string_view access_token, std::string_view test_id, TestStatus expected,
                         TestStatus next, std::optional<TestReason> reason) {
  // The filter on the expected status makes the write conditional: if the row has already moved
  // on, nothing matches and the answer is an empty array, which ends in false.
  auto url = backend::Url::rest(settings.backend_url, "impressao_testes")
                 .eq("id", test_id)
                 .eq("status", test_status_text(expected));
  auto request = backend::build_patch_request(settings.api_key, access_token, url.str());
  backend::set_prefer(request, backend::kPreferReturnRepresentation);
  json::Json body = json::Json::object();
  // With no reason, motivo is sent as JSON null rather than being left out of the body.
  body["motivo"] = reason ? json::Json(test_reason_text(*reason)) : json::Json(nullptr);
  body["status"] = test_status_text(next);
  backend::set_json_body(request, body);

  auto sent = client.send(request);
  if (!sent) {
    state::log_error(fmt::format("[painel] teste {}: {}", test_id, sent.error()));
    return false;
  }
  // A non-2xx answer is logged here with the status being written, before judge_json sees it.
  if (sent->status < 200 || sent->status > 299) {
    state::log_error(fmt::format("[painel] teste {}: {} ao gravar {}", test_id, status_text(sent->status),
                                 test_status_text(next)));
    return false;
  }
  auto rows = backend::judge_json(std::move(sent), backend::Judgement::SuccessStatus);
  return rows && rows->body.is_array() && !rows->body.empty();
}

TaskHandle<void> clear_teste_painel_later(state::AppHandle& app, std::string label, Sleeper& sleeper,
                                          Runtime& runtime) {
  return runtime.spawn([&app, &sleeper, label = std::move(label)] {
    sleeper.sleep_for(kTestLabelLife);
    // Only a label equal to this task's own is cleared, so a newer test's label set during the 5 s
    // stays.
    bool still_ours = app.status().mutate(
        [&](state::BridgeStatus& status) { return status.teste_painel && *status.teste_painel == label; });
    if (still_ours) state::set_teste_painel(app, std::nullopt);
  });
}

}  // namespace mesalo::painel
