/*
 * Lists the restaurant's active stations and saves the window's printer choices. Each public call
 * signs in through signed_in from the stored pairing. The save then looks up this computer's id
 * and its tenant id. It feeds each selection in order to a SelectionWriter, which sends that
 * selection's writes one at a time and records whether any write was sent and whether any failed.
 * Those two flags decide the outcome: only an unreadable insert answer stops early, and other
 * failures become one message at the end.
 */
#include "agent/stations.hpp"

#include <optional>

#include "agent/printer_refresh.hpp"
#include "backend/answers.hpp"
#include "backend/lookups.hpp"
#include "backend/printer_stamp.hpp"
#include "backend/requests.hpp"
#include "backend/sign_in.hpp"
#include "backend/url.hpp"
#include "print_bridge/signals.hpp"
#include "state/local_files.hpp"
#include "state/row_readers.hpp"
#include "support/http_client.hpp"

namespace mesalo::agent {

namespace {

using backend::Url;

// The stored pairing and the access token signed in with it. The save needs the pairing's token
// again to look up this computer's id.
struct Session {
  state::StoredPairing pairing;
  std::string access_token;
};

std::expected<Session, std::string> signed_in(const HttpClient& client, const ServiceSettings& settings) {
  auto pairing = state::load_pairing();
  if (!pairing) return std::unexpected(std::string(kNotPaired));
  auto token = backend::sign_in_agent(client, settings, pairing->email, pairing->token);
  if (!token) return std::unexpected(token.error());
  return Session{*pairing, *token};
}

// The writes of one save, each awaited before the next.
class SelectionWriter {
 public:
  // Client and settings are held by reference, so the writer must not outlive the caller's
  // objects. The token and ids are its own copies.
  SelectionWriter(const HttpClient& client, const ServiceSettings& settings, std::string access_token,
                  std::string computer_id, std::string tenant_id)
      : client_(client),
        settings_(settings),
        token_(std::move(access_token)),
        computer_id_(std::move(computer_id)),
        tenant_id_(std::move(tenant_id)) {}

  bool any_write_sent() const { return any_write_sent_; }
  bool any_write_failed() const { return any_write_failed_; }

  // Ends the whole save only when the printer insert got no readable JSON answer.
  std::expected<void, std::string> handle(const state::PrinterSelection& s) {
    // Four cases, on whether the selection has a row id and whether it is kept. No row and not
    // kept sends nothing. No row and kept inserts, then attaches the new row when the insert
    // returned an id and a station is chosen. A row not kept is released from every station and
    // deleted. A kept row gets its stamp and station changes.
    if (!s.id) {
      if (!s.keep) return {};
      auto new_id = insert_printer(s);
      if (!new_id) return std::unexpected(new_id.error());
      if (*new_id && s.praca_id) attach(*s.praca_id, **new_id);
      return {};
    }
    const std::string& id = *s.id;
    if (!s.keep) {
      // Stations are cleared before the delete, so their printer_id is emptied even if the delete
      // is refused.
      detach_everywhere(id);
      delete_printer(id);
      return {};
    }
    if (s.testado) stamp_printed(id);
    // The optionals are compared whole. Original "A" with chosen "B" detaches from A, then
    // attaches to B. Original "A" with none only detaches. The same station on both sides sends
    // nothing.
    if (s.praca_original && s.praca_id != s.praca_original) detach(*s.praca_original, id);
    if (s.praca_id && s.praca_id != s.praca_original) attach(*s.praca_id, id);
    return {};
  }

 private:
  HttpRequest request(HttpMethod method, const Url& url) const {
    return backend::build_request(method, settings_.api_key, token_, url.str());
  }

  // Sends a write whose only question is whether the backend took it.
  void write(const HttpRequest& request) {
    any_write_sent_ = true;
    // A transport failure or a status outside 2xx marks the write failed; the body is never read.
    if (!backend::judge_status(client_.send(request), backend::Judgement::SuccessStatus))
      any_write_failed_ = true;
  }

  // R2. The new row's id when the backend answered it; nothing (noted as a failed write) when it
  // refused; an error when the answer could not be read as JSON at all.
  std::expected<std::optional<std::string>, std::string> insert_printer(const state::PrinterSelection& s) {
    HttpRequest insert = request(HttpMethod::Post, Url::rest(settings_.backend_url, "printers"));
    // Asks the backend to answer with the inserted row, which is where the new id is read from.
    backend::set_prefer(insert, backend::kPreferReturnRepresentation);
    json::Json body = json::Json::object();
    body["address"] = s.address;
    body["computer_id"] = computer_id_;
    body["connection"] = s.connection;
    body["last_printed_at"] = s.testado ? json::Json(backend::kNow) : json::Json(nullptr);
    body["name"] = s.name;
    body["tenant_id"] = tenant_id_;
    backend::set_json_body(insert, body);
    any_write_sent_ = true;
    // The insert is judged on the body alone, so a refused insert with a JSON body is noted as a
    // failed write and the save goes on. A 2xx answer of [], or a first element without a text id,
    // also counts as failed.
    auto answer = backend::send_json(client_, insert, backend::Judgement::BodyOnly);
    if (!answer) return std::unexpected(answer.error().message);
    std::optional<std::string> id;
    if (answer->status >= 200 && answer->status <= 299 && answer->body.is_array() && !answer->body.empty()) {
      id = json::string_member(answer->body.front(), "id");
    }
    if (!id) any_write_failed_ = true;
    return id;
  }

  // R3
  void attach(const std::string& praca_id, const std::string& printer_id) {
    HttpRequest patch =
        request(HttpMethod::Patch, Url::rest(settings_.backend_url, "pracas").eq("id", praca_id));
    json::Json body = json::Json::object();
    body["modo_entrega"] = "impressora";
    body["printer_id"] = printer_id;
    write(backend::set_json_body(patch, body));
  }

  // R4: only while the station still points at this printer.
  void detach(const std::string& praca_id, const std::string& printer_id) {
    HttpRequest patch =
        request(HttpMethod::Patch,
                Url::rest(settings_.backend_url, "pracas").eq("id", praca_id).eq("printer_id", printer_id));
    write(backend::set_json_body(patch, json::Json{{"printer_id", nullptr}}));
  }

  // R5
  void detach_everywhere(const std::string& printer_id) {
    HttpRequest patch =
        request(HttpMethod::Patch, Url::rest(settings_.backend_url, "pracas").eq("printer_id", printer_id));
    write(backend::set_json_body(patch, json::Json{{"printer_id", nullptr}}));
  }

  // R6
  void delete_printer(const std::string& printer_id) {
    write(request(HttpMethod::Delete, Url::rest(settings_.backend_url, "printers").eq("id", printer_id)));
  }

  // R7: a stamp only; its answer does not matter.
  void stamp_printed(const std::string& printer_id) {
    // Marks a write as sent, so an early end still raises the signals, but never marks one as
    // failed.
    any_write_sent_ = true;
    backend::send_ignored(client_, backend::build_printer_stamp_request(settings_, token_, printer_id));
  }

  const HttpClient& client_;
  const ServiceSettings& settings_;
  std::string token_;
  std::string computer_id_;
  std::string tenant_id_;
  bool any_write_sent_ = false;
  bool any_write_failed_ = false;
};

void announce_changed_printers() {
  print_bridge::PRINTERS_CHANGED.exchange(true);
  print_bridge::RECHECK_PRINTERS.exchange(true);
}

}  // namespace

std::expected<std::vector<state::PracaRecord>, std::string> list_pracas(const ServiceSettings& settings) {
  HttpClient client;
  auto session = signed_in(client, settings);
  if (!session) return std::unexpected(session.error());
  auto url = Url::rest(settings.backend_url, "pracas")
                 .select("id,nome,printer_id")
                 .eq("ativo", "true")
                 .order("ordem");
  auto answer =
      backend::send_json(client, backend::build_get_request(settings.api_key, session->access_token, url),
                         backend::Judgement::BodyOnly);
  if (!answer) return std::unexpected(answer.error().message);
  std::vector<state::PracaRecord> pracas;
  if (answer->body.is_array()) {
    for (const auto& row : answer->body) {
      if (auto praca = state::read_praca_record(row)) pracas.push_back(std::move(*praca));
    }
  }
  return pracas;
}

std::expected<json::Json, std::string> list_pracas_command(const ServiceSettings& settings) {
  auto pracas = list_pracas(settings);
  if (!pracas) return std::unexpected(pracas.error());
  json::Json out = json::Json::array();
  for (const auto& praca : *pracas) out.push_back(state::praca_record_json(praca));
  return out;
}

std::expected<void, std::string> write_printer_selection(
    state::AppHandle& app, const ServiceSettings& settings,
    const std::vector<state::PrinterSelection>& selections) {
  HttpClient client;
  auto session = signed_in(client, settings);
  if (!session) return std::unexpected(session.error());
  auto computer_id =
      backend::fetch_computer_id(client, settings, session->access_token, session->pairing.token);
  // A missing computer id and a missing tenant id give the same message.
  if (!computer_id) return std::unexpected(std::string(kComputerNotFound));
  auto tenant_id = backend::fetch_tenant_id(client, settings, session->access_token, *computer_id);
  if (!tenant_id) return std::unexpected(std::string(kComputerNotFound));

  SelectionWriter writer(client, settings, session->access_token, *computer_id, *tenant_id);
  for (const auto& selection : selections) {
    // Selections handled before the error are not undone, and the status record is left as it was.
    if (auto handled = writer.handle(selection); !handled) {
      if (writer.any_write_sent()) announce_changed_printers();
      return std::unexpected(handled.error());
    }
  }
  // The list is read and shown again even when some writes failed, before the failure message is
  // returned.
  show_saved_printers(app, client, settings, session->access_token, *computer_id);
  announce_changed_printers();
  if (writer.any_write_failed()) return std::unexpected(std::string(kSomeChangesNotSaved));
  return {};
}

std::expected<json::Json, std::string> save_printer_selection(
    state::AppHandle& app, const ServiceSettings& settings,
    const std::vector<state::PrinterSelection>& selections) {
  auto written = write_printer_selection(app, settings, selections);
  if (!written) return std::unexpected(written.error());
  return json::Json(nullptr);
}

}  // namespace mesalo::agent
