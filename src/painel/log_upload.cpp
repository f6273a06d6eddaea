/*
 * Answers this computer's pending diagnostic-log requests. It reads up to three of them, oldest
 * first, through the guarded poll, then uploads the diagnostic text for each into the restaurant's
 * folder in the storage bucket. Each request is then marked enviado or erro. upload_landed decides
 * what counts as landed, and a request whose upload got no answer at all is left pending for a
 * later pass.
 */
#include "painel/log_upload.hpp"

#include <fmt/format.h>

#include "backend/answers.hpp"
#include "backend/requests.hpp"
#include "backend/url.hpp"
#include "painel/backoff.hpp"
#include "painel/diagnostico.hpp"
#include "painel/guarded_poll.hpp"
#include "state/log.hpp"

namespace mesalo::painel {

namespace {

constexpr std::string_view kBucket = "diagnosticos";

// A folder name that stays one folder: "." and ".." would climb out of it once the address is
// normalised, and an empty one would leave the restaurant's folder.
bool is_folder_name(std::string_view segment) {
  return !segment.empty() && segment != "." && segment != "..";
}

}  // namespace

bool upload_landed(int status, std::string_view body) {
  if (status >= 200 && status <= 299) return true;
  // Otherwise only a 4xx whose body says the object already exists counts. With x-upsert false, a
  // repeated upload of the same path is refused that way, and the object is already there.
  if (status < 400 || status > 499) return false;
  return body.find("Duplicate") != std::string_view::npos ||
         body.find("already exists") != std::string_view::npos;
}

void run_log_stage(PainelServices& services, const LogStageContext& context) {
  const auto& client = *services.client;
  const auto& base = services.settings.backend_url;
  auto read = backend::Url::rest(base, "impressao_logs_pedidos")
                  .select("id,protocolo")
                  .eq("computer_id", context.computer_id)
                  .eq("status", "pendente")
                  .order("criado_em.asc")
                  .limit(kLogRequestsPerStage);
  const json::Json rows =
      poll_guarded(client, services.settings, context.token, kLogsKey, read.str(), services.monotonic_now())
          .rows;
  // The tenant is checked only after the poll, so a bad tenant is logged only when there is work
  // to do.
  if (rows.empty()) return;
  if (!is_folder_name(context.tenant_id)) {
    state::log_error(fmt::format("[painel] registro: restaurante sem pasta válida ({})", context.tenant_id),
                     services.clock);
    return;
  }

  for (const auto& row : rows) {
    auto id = json::string_member(row, "id");
    auto protocolo = json::string_member(row, "protocolo");
    if (!id || !protocolo) continue;
    const std::string path = build_diagnostico_path(context.tenant_id, *protocolo, context.computer_id);
    // The path is "{tenant_id}/{name}", and cutting off the tenant and its slash leaves the file
    // name. For example, tenant "t1" and path "t1/ABC-12-pc9.txt" give "ABC-12-pc9.txt", and the
    // tenant is passed as its own segment.
    const std::string file_name = path.substr(context.tenant_id.size() + 1);
    auto upload_url = backend::Url::storage_object_in(base, kBucket, {context.tenant_id, file_name});
    auto upload =
        backend::build_request(HttpMethod::Post, services.settings.api_key, context.token, upload_url.str());
    upload.add_header("Content-Type", "text/plain");
    upload.add_header("x-upsert", "false");
    upload.body = build_diagnostico_text(context.computer_id, *protocolo);
    // Up to 2 MiB: on a slow link that takes longer than any fixed limit would allow.
    upload.payload = Payload::Upload;
    auto uploaded = client.send(upload);
    // With no answer the request is not marked and stays pendente, so a later pass tries it again.
    if (!uploaded) continue;

    const bool landed = upload_landed(uploaded->status, uploaded->body.value_or(std::string()));
    if (!landed) {
      state::log_error(
          fmt::format("[painel] registro {}: upload {}", *protocolo, status_text(uploaded->status)),
          services.clock);
    }
    json::Json outcome = json::Json::object();
    outcome["status"] = landed ? "enviado" : "erro";
    outcome["caminho"] = landed ? json::Json(path) : json::Json(nullptr);
    outcome["concluido_em"] = backend::kNow;
    // The status filter makes the mark change nothing when the request has already left pendente.
    auto mark_url = backend::Url::rest(base, "impressao_logs_pedidos").eq("id", *id).eq("status", "pendente");
    auto mark = backend::build_patch_request(services.settings.api_key, context.token, mark_url.str());
    backend::set_json_body(mark, outcome);
    backend::send_ignored(client, mark);
    state::log_info(
        fmt::format("[painel] registro do chamado {}: {}", *protocolo, landed ? "enviado" : "erro"),
        services.clock);
  }
}

}  // namespace mesalo::painel
