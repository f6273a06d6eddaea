/*
 * Reads this computer's printer rows from the backend and folds them into the shared status record
 * in one of two ways. refresh_printers swaps in a fresh record. show_saved_printers keeps the
 * record and carries each printer's earlier check results over by id. Both read through
 * read_printers, change the record inside mutate and take the copy returned from inside that call.
 * That copy then feeds the tray and the status event. get_status only copies the record.
 */
#include "agent/printer_refresh.hpp"

#include <algorithm>
#include <vector>

#include "backend/answers.hpp"
#include "backend/requests.hpp"
#include "backend/url.hpp"
#include "state/row_readers.hpp"
#include "state/status_setters.hpp"

namespace mesalo::agent {

namespace {

// The rows come ordered by creation time, then id, so two rows created at the same instant still
// keep a stable order. Their stations come sorted by `ordem`. The result is nothing only when the
// request or the JSON read failed. A body that is not an array, or rows read_printer_status
// rejects, just give fewer entries, so an answer of {} yields an empty list.
std::optional<std::vector<state::PrinterStatus>> read_printers(const HttpClient& client,
                                                               const ServiceSettings& settings,
                                                               std::string_view access_token,
                                                               std::string_view computer_id) {
  auto url = backend::Url::rest(settings.backend_url, "printers")
                 .select("id,name,connection,address,colunas,last_printed_at,pracas(nome,ativo,ordem)")
                 .eq("computer_id", computer_id)
                 .order("created_at.asc,id.asc")
                 .param("pracas.order", "ordem.asc");
  auto answer =
      backend::send_json(client, backend::build_get_request(settings.api_key, access_token, url.str()),
                         backend::Judgement::SuccessStatus);
  if (!answer) return std::nullopt;
  std::vector<state::PrinterStatus> printers;
  if (answer->body.is_array()) {
    for (const auto& row : answer->body) {
      if (auto printer = state::read_printer_status(row)) printers.push_back(std::move(*printer));
    }
  }
  return printers;
}

// The fresh rows with what the last check found for the same printer.
std::vector<state::PrinterStatus> with_check_results(std::vector<state::PrinterStatus> fresh,
                                                     const std::vector<state::PrinterStatus>& checked) {
  for (state::PrinterStatus& printer : fresh) {
    // Each fresh row takes the first checked row with the same id. A fresh row with no match keeps
    // what read_printer_status produced.
    auto before = std::ranges::find(checked, printer.id, &state::PrinterStatus::id);
    if (before == checked.end()) continue;
    printer.fila = before->fila;
    printer.online = before->online;
    printer.has_printed = before->has_printed;
    printer.estado = before->estado;
  }
  return fresh;
}

// Only toggles between no problem and no printers. SemImpressoras with 2 printers becomes Nenhum,
// and Nenhum with 0 printers becomes SemImpressoras. Any other problem is returned unchanged,
// whatever the count.
state::Problema problema_after_save(state::Problema problema, bool any_printer) {
  if (problema == state::Problema::SemImpressoras && any_printer) return state::Problema::Nenhum;
  if (problema == state::Problema::Nenhum && !any_printer) return state::Problema::SemImpressoras;
  return problema;
}

}  // namespace

std::optional<std::size_t> refresh_printers(state::AppHandle& app, const HttpClient& client,
                                            const ServiceSettings& settings, std::string_view access_token,
                                            std::string_view computer_id) {
  auto printers = read_printers(client, settings, access_token, computer_id);
  // The lambda returns the status by value, so `copy` is taken inside mutate and the tray and
  // event below see that same state.
  state::BridgeStatus copy = app.status().mutate([&](state::BridgeStatus& status) {
    state::BridgeStatus fresh;
    fresh.tenant_nome = std::move(status.tenant_nome);
    if (printers) fresh.printers = *printers;
    status = std::move(fresh);
    return status;
  });
  app.refresh_tray(copy);
  (void)app.emit(state::kBridgeStatusEvent, state::bridge_status_json(copy));
  // The tray and event above still ran with the emptied list; only this return value tells the
  // caller the read failed.
  if (!printers) return std::nullopt;
  return printers->size();
}

void show_saved_printers(state::AppHandle& app, const HttpClient& client, const ServiceSettings& settings,
                         std::string_view access_token, std::string_view computer_id) {
  auto printers = read_printers(client, settings, access_token, computer_id);
  state::BridgeStatus copy = app.status().mutate([&](state::BridgeStatus& status) {
    status.verificando = true;
    if (printers) {
      status.problema = problema_after_save(status.problema, !printers->empty());
      status.printers = with_check_results(std::move(*printers), status.printers);
    }
    return status;
  });
  app.refresh_tray(copy);
  (void)app.emit(state::kBridgeStatusEvent, state::bridge_status_json(copy));
}

json::Json get_status(state::AppHandle& app) {
  return state::bridge_status_json(app.status().copy());
}

}  // namespace mesalo::agent
