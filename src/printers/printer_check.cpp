/*
 * Checks one printer row. It asks the printer for its status according to its address kind and
 * tracks consecutive unreachable passes, forgiving a single miss and trying rediscovery by MAC
 * later. It writes estado and papel_status to the backend when the records say they are due,
 * counts failed kitchen items through a count-only query, and returns the updated entry with its
 * row index. The helpers share CheckServices, whose records keep the accepted values and
 * unreachable counts between passes.
 */
#include "printers/printer_check.hpp"

#include <charconv>

#include "backend/answers.hpp"
#include "backend/requests.hpp"
#include "backend/url.hpp"
#include "painel/backoff.hpp"
#include "printer_health/query_jobs.hpp"
#include "printers/printer_target.hpp"
#include "printers/rediscovery.hpp"
#include "printers/winspool_status.hpp"
#include "state/row_readers.hpp"

namespace mesalo::printers {
namespace {

// Each status maps to three texts: the value written to the backend's estado column, the value for
// the papel_status column, and the estado shown locally, which is absent when there is nothing to
// show.
struct StateTexts {
  std::string_view estado_written;
  std::string_view papel_status;
  std::optional<std::string_view> estado_shown;
};

StateTexts texts_for(StatusCode status) {
  switch (status) {
    case kStatusReady: return {"ok", "ok", std::nullopt};
    case kStatusPaperOut: return {"sem_papel", "sem_papel", "sem_papel"};
    case kStatusCoverOpen: return {"tampa_aberta", "tampa_aberta", "tampa_aberta"};
    // An unreachable printer is written as "nao_responde" but shown as "inacessivel", and its
    // paper state becomes unknown.
    case kStatusUnreachable: return {"nao_responde", "desconhecido", "inacessivel"};
    // Any other code, including no status, is written as "ok" with the paper state unknown and
    // nothing shown.
    default: return {"ok", "desconhecido", std::nullopt};
  }
}

// The state of the printer as its address kind allows asking it.
StatusCode raw_status(const CheckServices& services, const PrinterTarget& target) {
  if (const auto* network = std::get_if<NetworkTarget>(&target)) {
    auto status = printer_health::run_status_query_job(services.runtime, network->host, network->port,
                                                       *services.devices.dialer);
    // A query job that produced no status counts as no status, not as unreachable.
    return status ? *status : kStatusNoStatus;
  }
  if (const auto* spooler = std::get_if<WinspoolTarget>(&target)) {
    auto status = services.runtime
                      .spawn_blocking([name = spooler->name, spooler_api = services.devices.spooler] {
                        return probe_winspool_status(name, *spooler_api);
                      })
                      .join();
    return status ? *status : kStatusNoStatus;
  }
  // USB and serial targets have no status query, so this function answers no status for them.
  return kStatusNoStatus;
}

std::string printer_url(const CheckServices& services, const std::string& printer_id) {
  return backend::Url::rest(services.settings.backend_url, "printers").eq("id", printer_id).str();
}

void write_estado(const CheckServices& services, std::string_view token, const std::string& printer_id,
                  std::string_view estado) {
  // Acceptance is recorded only on a success status, so a failed or rejected write stays due on
  // the next pass.
  if (!services.records.estado_due(printer_id, estado, services.steady_now())) return;
  HttpRequest patch = backend::build_patch_request(services.settings.api_key, token, printer_url(services, printer_id));
  json::Json body = json::Json::object();
  body["estado"] = estado;
  body["estado_em"] = backend::kNow;
  backend::set_json_body(patch, body);
  if (backend::judge_status(services.client->send(patch), backend::Judgement::SuccessStatus))
    services.records.estado_accepted(printer_id, std::string(estado), services.steady_now());
}

void write_papel_status(const CheckServices& services, std::string_view token, const std::string& printer_id,
                        std::string_view papel_status) {
  // A non-success answer mutes papel_status writes through the painel backoff, using the HTTP
  // status. A transport failure neither records nor mutes, so the next pass retries.
  if (painel::is_painel_query_muted(painel::kPapelStatusKey, services.steady_now())) return;
  if (!services.records.papel_status_due(printer_id, papel_status)) return;
  HttpRequest patch = backend::build_patch_request(services.settings.api_key, token, printer_url(services, printer_id));
  json::Json body = json::Json::object();
  body["papel_status"] = papel_status;
  body["papel_status_em"] = backend::kNow;
  backend::set_json_body(patch, body);
  auto sent = services.client->send(patch);
  if (!sent) return;
  if (sent->status >= 200 && sent->status <= 299) {
    services.records.papel_status_accepted(printer_id, std::string(papel_status));
  } else {
    painel::mute_painel_query(painel::kPapelStatusKey, sent->status, services.steady_now());
  }
}

std::int64_t count_failed_items(const CheckServices& services, std::string_view token, const std::string& printer_id) {
  auto url = backend::Url::rest(services.settings.backend_url, "vendas_itens")
                 .select("id")
                 .eq("printer_id", printer_id)
                 .eq("comunicacao_status", "ticket_falhou");
  HttpRequest count = backend::build_get_request(services.settings.api_key, token, url.str());
  // count=exact with Range 0-0 asks for at most one row while the total arrives in content-range.
  // A failed send counts as 0.
  backend::set_prefer(count, "count=exact");
  count.add_header("Range", "0-0");
  auto sent = services.client->send(count);
  if (!sent) return 0;
  return fila_from_content_range(sent->header("content-range"));
}

}  // namespace

std::int64_t fila_from_content_range(const std::optional<std::string>& value) {
  if (!value) return 0;
  for (char c : *value) {
    auto byte = static_cast<unsigned char>(c);
    // Any byte other than a tab or printable ASCII makes the whole value answer 0.
    if (!(byte == '\t' || (byte >= 32 && byte <= 126))) return 0;
  }
  std::size_t slash = value->find('/');
  if (slash == std::string::npos) return 0;
  std::string_view total = std::string_view(*value).substr(slash + 1);
  total = total.substr(0, total.find('/'));
  // One leading plus is stripped because from_chars rejects it. "++3" and "+-3" answer 0, but a
  // bare "-3" reaches from_chars and gives -3.
  if (!total.empty() && total.front() == '+') {
    total.remove_prefix(1);
    if (!total.empty() && (total.front() == '-' || total.front() == '+')) return 0;
  }
  std::int64_t fila = 0;
  auto [end, error] = std::from_chars(total.data(), total.data() + total.size(), fila);
  // An empty total, trailing characters such as "7x", or a value out of range for int64 all answer
  // 0.
  if (error != std::errc() || end != total.data() + total.size() || total.empty()) return 0;
  return fila;
}

std::optional<std::pair<std::size_t, state::PrinterStatus>> check_printer(const CheckServices& services,
                                                                          std::string access_token,
                                                                          const json::Json& row,
                                                                          std::size_t row_index) {
  std::optional<state::PrinterStatus> entry = state::read_printer_status(row);
  if (!entry) return std::nullopt;
  const std::string& id = entry->id;

  PrinterTarget target = parse_printer_target(entry->address);
  StatusCode status = raw_status(services, target);

  if (const auto* network = std::get_if<NetworkTarget>(&target)) {
    if (status != kStatusUnreachable) {
      services.records.clear_unreachable(id);
      // A reachable printer clears its unreachable record and has its MAC learned from the host.
      learn_printer_mac(services, id, network->host);
    } else if (std::uint32_t count = services.records.count_unreachable(id); count < 2) {
      status = kStatusNoStatus;  // one missed connection is not a failure yet
    } else if (count % 6 == 2) {
      if (auto mac = services.macs.cached_printer_mac(id)) {
        if (auto moved = rediscover_printer(services, access_token, id, entry->name, entry->address, *network, *mac)) {
          // After a successful rediscovery, the entry carries the new address and the status found
          // there.
          entry->address = std::move(moved->address);
          status = moved->status;
        }
      }
    }
  }

  StateTexts texts = texts_for(status);
  write_estado(services, access_token, id, texts.estado_written);
  write_papel_status(services, access_token, id, texts.papel_status);
  entry->fila = count_failed_items(services, access_token, id);
  // The printer is online only with no failed items and a ready or no-status result. With fila 3,
  // even a ready printer is offline.
  entry->online = entry->fila == 0 && (status == kStatusReady || status == kStatusNoStatus);
  entry->estado = texts.estado_shown ? std::optional<std::string>(*texts.estado_shown) : std::nullopt;
  // The row index lets the caller put the concurrently checked rows back in order.
  return std::pair{row_index, std::move(*entry)};
}

}  // namespace mesalo::printers
