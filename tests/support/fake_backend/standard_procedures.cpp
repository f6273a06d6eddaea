// The remote procedures of the hosted backend that the program calls, with the backend's
// own semantics.
#include <fmt/format.h>

#include "support/fake_backend/fake_backend.hpp"

namespace mesalo::fake {

namespace {

// Refusals still go out with status 200, so the program reads the reason from `motivo` and the
// message from `error`, not from the status.
Json refusal(std::string_view motivo, std::string_view error) {
  return {{"ok", false}, {"motivo", motivo}, {"error", error}};
}

// Only a JSON string that passes is_uuid counts; numbers, null and objects all fail.
bool uuid_text(const Json& value) {
  return value.is_string() && is_uuid(value.get_ref<const std::string&>());
}

// Answers like the backend's own cast failure, status 400 with code 22P02; a non-string value is
// shown as its JSON text, so the number 7 gives `invalid input syntax for type uuid: "7"`.
ProcedureReply bad_uuid(const Json& value) {
  std::string text = value.is_string() ? value.get<std::string>() : json::dump(value);
  return {400,
          RestError{400, "22P02", fmt::format("invalid input syntax for type uuid: \"{}\"", text)}.to_json()};
}

}  // namespace

// Finds the caller's computer by matching the password of the session's account against each
// computers row's `token`; returns null when there is no email, no such account or no matching
// row.
Json* FakeBackend::computer_of_account(const std::optional<std::string>& email) {
  if (!email) return nullptr;
  auto account = accounts_.find(*email);
  if (account == accounts_.end()) return nullptr;
  for (auto& row : db_.rows("computers")) {
    if (row["token"] == account->second.password) return &row;
  }
  return nullptr;
}

// preview, redeem and heartbeat pass true as the second field where the other procedures pass
// false; the tests show heartbeat answering a caller who sends only the api key and
// claim_print_job refusing such a caller with 401.
void FakeBackend::install_standard_procedures() {
  // What a pairing code would connect to.
  procedures_["preview_pairing_code_computador"] =
      ProcedureDef{{"p_code"}, true, [this](ProcedureCall& call) -> ProcedureReply {
                     // A missing p_code becomes an empty code and is looked up like any other.
                     auto code = json::string_member(call.args, "p_code").value_or("");
                     auto it = pairing_codes_.find(code);
                     if (it == pairing_codes_.end())
                       return {200, refusal("nao_encontrado", "Código não encontrado.")};
                     if (it->second.state == PairingCodeState::Expired) {
                       return {200, refusal("expirado", "Este código expirou. Gere um novo no painel.")};
                     }
                     if (it->second.state == PairingCodeState::Used)
                       return {200, refusal("usado", "Este código já foi usado.")};
                     // Unlike redeem, preview leaves the code's state alone, so it can be
                     // repeated; a missing tenant row gives null name and address rather than an
                     // error.
                     Json* tenant = call.db.find("tenants", it->second.tenant_id);
                     return {200,
                             {{"ok", true},
                              {"tenant_nome", tenant ? (*tenant)["nome"] : Json(nullptr)},
                              {"endereco", tenant ? (*tenant)["endereco"] : Json(nullptr)}}};
                   }};

  // Redeems a code: a new computer of the code's restaurant, with its own account.
  procedures_["redeem_pairing_code_computador"] = ProcedureDef{
      {"p_code"}, true, [this](ProcedureCall& call) -> ProcedureReply {
        auto code = json::string_member(call.args, "p_code").value_or("");
        auto it = pairing_codes_.find(code);
        if (it == pairing_codes_.end()) return {200, refusal("nao_encontrado", "Código não encontrado.")};
        if (it->second.state == PairingCodeState::Expired) {
          return {200, refusal("expirado", "Este código expirou. Gere um novo no painel.")};
        }
        if (it->second.state == PairingCodeState::Used)
          return {200, refusal("usado", "Este código já foi usado.")};
        // Marked used before the computer is made, so a second redeem of the same code is refused
        // with "usado".
        it->second.state = PairingCodeState::Used;
        // Counts computers of every restaurant, not only this one: with two rows already present
        // the new one is named "Computador 3".
        std::size_t count = call.db.rows("computers").size();
        PairedComputer computer =
            create_computer_locked(it->second.tenant_id, fmt::format("Computador {}", count + 1));
        return {200, {{"ok", true}, {"token", computer.token}, {"computer_id", computer.computer_id}}};
      }};

  // The computer is alive; answers whether its pairing still holds.
  procedures_["heartbeat_computer"] =
      ProcedureDef{{"p_token", "p_os", "p_app_version"}, true, [](ProcedureCall& call) -> ProcedureReply {
                     // With no p_token every row is skipped and the answer is ok false.
                     auto token = json::string_member(call.args, "p_token");
                     for (auto& row : call.db.rows("computers")) {
                       if (!token || row["token"] != *token) continue;
                       // A revoked computer gets ok false and its last_seen_at is not refreshed.
                       if (row["revogado"] == true) return {200, {{"ok", false}}};
                       // last_seen_at is what listar_computadores_para_recuperar reads to call a
                       // computer silent.
                       row["last_seen_at"] = format_timestamp(call.now_micros);
                       // p_os and p_app_version are copied as sent, null included.
                       row["os"] = call.args["p_os"];
                       row["app_version"] = call.args["p_app_version"];
                       return {200, {{"ok", true}}};
                     }
                     return {200, {{"ok", false}}};
                   }};

  // Grants an order item to one computer: free items (never tried, or failed) and items this
  // computer already holds are granted; an item another computer is printing is not, until
  // its claim is two minutes old.
  procedures_["claim_print_job"] =
      ProcedureDef{{"p_item_id", "p_computer_id"}, false, [](ProcedureCall& call) -> ProcedureReply {
                     const Json& item_id = call.args["p_item_id"];
                     const Json& computer_id = call.args["p_computer_id"];
                     // Both ids are checked before any lookup, so a malformed id gives 400 rather
                     // than false.
                     if (!uuid_text(item_id)) return bad_uuid(item_id);
                     if (!uuid_text(computer_id)) return bad_uuid(computer_id);
                     Json* computer = call.db.find("computers", computer_id.get<std::string>());
                     Json* item = call.db.find("vendas_itens", item_id.get<std::string>());
                     // An unknown computer or item and rows of another restaurant all give plain
                     // false with status 200.
                     if (!computer || !item || (*computer)["tenant_id"] != call.tenant_id.value_or("") ||
                         (*item)["tenant_id"] != call.tenant_id.value_or(""))
                       return {200, false};
                     const Json& status = (*item)["comunicacao_status"];
                     // ticket_enviado is neither free nor reclaimable, so a sent item is never
                     // granted again.
                     bool free = status.is_null() || status == "ticket_falhou";
                     bool mine = status == "imprimindo" && (*item)["claimed_by"] == computer_id;
                     bool stale = false;
                     // Only a claim with a claimed_at that parses can go stale; a missing or
                     // unreadable stamp keeps the item held.
                     if (status == "imprimindo" && (*item)["claimed_at"].is_string()) {
                       auto at = parse_timestamp((*item)["claimed_at"].get<std::string>());
                       // 120'000'000 microseconds is two minutes: a claim at 10:00:00 is stale at
                       // 10:02:01 (121 s), not at exactly 10:02:00.
                       stale = at && call.now_micros - *at > 120'000'000;
                     }
                     // A grant restamps claimed_at even when the computer already held the item,
                     // so each repeated claim restarts its two minutes.
                     if (!free && !mine && !stale) return {200, false};
                     (*item)["comunicacao_status"] = "imprimindo";
                     (*item)["claimed_by"] = computer_id;
                     (*item)["claimed_at"] = format_timestamp(call.now_micros);
                     return {200, true};
                   }};

  // Other computers of the restaurant that have not been heard of for two minutes, with
  // their printers and the stations those serve.
  procedures_["listar_computadores_para_recuperar"] = ProcedureDef{
      {}, false, [this](ProcedureCall& call) -> ProcedureReply {
        // With no paired computer for the caller, no row is skipped as the caller's own.
        Json* me = computer_of_account(call.email);
        Json list = Json::array();
        for (const auto& computer : call.db.rows("computers")) {
          if (computer["tenant_id"] != call.tenant_id.value_or("") || (me && computer["id"] == (*me)["id"]))
            continue;
          const Json& seen = computer["last_seen_at"];
          auto seen_at = seen.is_string() ? parse_timestamp(seen.get<std::string>()) : std::nullopt;
          // Rows heard within the last 120 s are skipped; a computer never heard of, or with an
          // unreadable last_seen_at, counts as silent.
          if (seen_at && call.now_micros - *seen_at < 120'000'000) continue;
          Json printers = Json::array();
          for (const auto& printer : call.db.rows("printers")) {
            if (printer["computer_id"] != computer["id"]) continue;
            Json pracas = Json::array();
            for (const auto& praca : call.db.rows("pracas")) {
              // Stations are listed by name, in the table's row order.
              if (praca["printer_id"] == printer["id"]) pracas.push_back(praca["nome"]);
            }
            printers.push_back({{"id", printer["id"]},
                                {"name", printer["name"]},
                                {"connection", printer["connection"]},
                                {"address", printer["address"]},
                                {"pracas", pracas}});
          }
          // A silent computer without printers is left out, as there is nothing to take from it.
          if (printers.empty()) continue;
          list.push_back({{"id", computer["id"]}, {"name", computer["name"]}, {"printers", printers}});
        }
        return {200, {{"ok", true}, {"computadores", list}}};
      }};

  // Gives another computer's printers (with their stations) to the caller's computer.
  procedures_["recuperar_impressoras"] =
      ProcedureDef{{"p_computer_id"}, false, [this](ProcedureCall& call) -> ProcedureReply {
                     // The id is validated before the caller is checked, so a malformed id gives
                     // 400 even to an unpaired caller.
                     const Json& from = call.args["p_computer_id"];
                     if (!uuid_text(from)) return bad_uuid(from);
                     Json* me = computer_of_account(call.email);
                     Json* old = call.db.find("computers", from.get<std::string>());
                     if (!me) return {200, {{"ok", false}, {"error", "Este computador não está pareado."}}};
                     // The source must be another computer of the caller's own restaurant.
                     if (!old || (*old)["tenant_id"] != (*me)["tenant_id"] || (*old)["id"] == (*me)["id"]) {
                       return {200, {{"ok", false}, {"error", "Computador não encontrado."}}};
                     }
                     std::int64_t moved = 0, waiting = 0;
                     for (auto& printer : call.db.rows("printers")) {
                       if (printer["computer_id"] != (*old)["id"]) continue;
                       // Stations keep pointing at the printer's id, so they follow the printer to
                       // the new computer.
                       printer["computer_id"] = (*me)["id"];
                       ++moved;
                       // Counts the moved printer's items that were sent to the kitchen and not
                       // yet printed (status null or ticket_falhou); items being printed are not
                       // counted, and the sale's state is not looked at.
                       for (const auto& item : call.db.rows("vendas_itens")) {
                         const Json& status = item["comunicacao_status"];
                         if (item["printer_id"] == printer["id"] && item["enviado_cozinha"] == true &&
                             (status.is_null() || status == "ticket_falhou"))
                           ++waiting;
                       }
                     }
                     return {200, {{"ok", true}, {"impressoras", moved}, {"pedidos_na_fila", waiting}}};
                   }};
}

}  // namespace mesalo::fake
