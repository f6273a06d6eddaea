/*
 * Pairs this computer with a restaurant's account using a code from the dashboard. The preview and
 * the redemption both post the trimmed code to a backend procedure without a session, each with
 * its own HttpClient. Redemption then proves the returned token by signing in, saves it, refreshes
 * the printer list and starts an order loop. A process-wide mutex serializes the save with the
 * loop start across overlapping calls.
 */
#include "agent/pairing.hpp"

#include <mutex>

#include <fmt/format.h>

#include "agent/printer_refresh.hpp"
#include "backend/answers.hpp"
#include "backend/lookups.hpp"
#include "backend/requests.hpp"
#include "backend/sign_in.hpp"
#include "backend/url.hpp"
#include "support/http_client.hpp"
#include "support/text.hpp"

namespace mesalo::agent {

namespace {

// Texts shown to the user: the first when a preview fails without a transport error, the second
// when a redemption answers not-ok with no error text of its own, the third when the proving
// sign-in fails.
constexpr std::string_view kPreviewFailed = "Não foi possível verificar o código.";
constexpr std::string_view kCodeRefused = "Código inválido ou expirado.";
constexpr std::string_view kCredentialRefused = "Não foi possível conectar com essas credenciais.";

// An absent value becomes JSON null, so the key is always present.
json::Json optional_text(const std::optional<std::string>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

// Only the API key goes with the request. The body is {"p_code": trimmed code}, so " 123 " is sent
// as "123".
HttpRequest pairing_code_request(const ServiceSettings& settings, std::string_view procedure,
                                 std::string_view code) {
  HttpRequest request = backend::build_anonymous_request(
      HttpMethod::Post, settings.api_key, backend::Url::rpc(settings.backend_url, procedure).str());
  json::Json body = json::Json::object();
  body["p_code"] = text::trim(code);
  return backend::set_json_body(request, body);
}

// Only a JSON boolean true counts. A missing key, the string "true" or the number 1 all give
// false.
bool is_true(const json::Json& answer, std::string_view key) {
  const json::Json* value = json::member(answer, key);
  return value && value->is_boolean() && value->get<bool>();
}

// Held from saving a new pairing until its order loop has been started.
std::mutex& pairing_switch_mutex() {
  // The function-local static is made once, on first use, and every call in the process shares it.
  static std::mutex mutex;
  return mutex;
}

}  // namespace

json::Json pairing_preview_json(const PairingPreview& preview) {
  json::Json out = json::Json::object();
  out["ok"] = preview.ok;
  out["error"] = optional_text(preview.error);
  out["motivo"] = optional_text(preview.motivo);
  out["tenant_nome"] = optional_text(preview.tenant_nome);
  out["endereco"] = optional_text(preview.endereco);
  return out;
}

json::Json connect_result_json(const ConnectResult& result) {
  json::Json out = json::Json::object();
  out["impressoras"] = result.impressoras;
  return out;
}

PairingPreview preview_pairing(const ServiceSettings& settings, std::string_view code) {
  HttpClient client;
  auto answer =
      backend::send_json(client, pairing_code_request(settings, "preview_pairing_code_computador", code),
                         backend::Judgement::BodyOnly);
  if (!answer) {
    // Picks the text by failure kind: no connection for transport failures, the generic preview
    // text for anything else.
    bool transport = answer.error().kind == backend::FailureKind::Transport;
    return PairingPreview{.error = std::string(transport ? backend::kNoConnection : kPreviewFailed)};
  }
  const json::Json& body = answer->body;
  return PairingPreview{
      .ok = is_true(body, "ok"),
      .error = json::string_member(body, "error"),
      .motivo = json::string_member(body, "motivo"),
      .tenant_nome = json::string_member(body, "tenant_nome"),
      .endereco = json::string_member(body, "endereco"),
  };
}

std::expected<ConnectResult, std::string> connect_computer(state::AppHandle& app,
                                                           const ServiceSettings& settings,
                                                           std::string_view code,
                                                           const BridgeStarter& start_bridge) {
  HttpClient redeem_client;
  auto answer = backend::send_json(redeem_client,
                                   pairing_code_request(settings, "redeem_pairing_code_computador", code),
                                   backend::Judgement::BodyOnly);
  if (!answer) {
    bool transport = answer.error().kind == backend::FailureKind::Transport;
    return std::unexpected(std::string(transport ? backend::kNoConnection : backend::kInvalidAnswer));
  }
  // The backend's own error text wins over the default refusal. Nothing local has changed at this
  // point.
  if (!is_true(answer->body, "ok")) {
    return std::unexpected(json::string_member(answer->body, "error").value_or(std::string(kCodeRefused)));
  }
  auto token = json::string_member(answer->body, "token");
  if (!token) return std::unexpected(std::string(backend::kInvalidAnswer));

  // The email is "pdv-", then the token, "@" and the configured computer email domain.
  state::StoredPairing pairing{fmt::format("pdv-{}@{}", *token, settings.computer_email_domain), *token};

  // The credentials prove themselves only with a session: an answer without a text
  // `access_token` is a refusal, and the stored pairing stays as it was.
  HttpClient proof_client;
  auto proof = backend::sign_in_computer(proof_client, settings, pairing.email, pairing.token);
  if (!proof || proof->empty()) return std::unexpected(std::string(kCredentialRefused));

  // The lock is taken only after the network checks and is held until start_bridge returns. A
  // concurrent call therefore cannot save a different pairing between this save and this loop
  // start.
  std::lock_guard lock(pairing_switch_mutex());
  if (auto saved = state::save_pairing(pairing.email, pairing.token); !saved) {
    return std::unexpected(saved.error());
  }

  ConnectResult result;
  HttpClient client;
  // From here on, failures only leave impressoras at 0: the pairing stays saved and the loop is
  // started regardless.
  if (auto access_token = backend::sign_in_agent(client, settings, pairing.email, pairing.token)) {
    if (auto computer_id = backend::fetch_computer_id(client, settings, *access_token, pairing.token)) {
      result.impressoras = refresh_printers(app, client, settings, *access_token, *computer_id).value_or(0);
    }
  }
  start_bridge(pairing);
  return result;
}

}  // namespace mesalo::agent
