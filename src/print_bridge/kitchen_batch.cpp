/*
 * Turns one poll's kitchen items into station tickets and handles each ticket in turn: it claims
 * the ticket's items on the backend, prints only the claimed ones and writes each claimed item's
 * ticket_enviado or ticket_falhou status back. Status writes that do not land are kept in
 * loop.pending_item_outcomes. resend_item_outcomes retries them, and print_kitchen_batch leaves
 * out items whose kept outcome is "printed", so those are not printed again. Each print attempt
 * stamps LAST_PRINT_AT, and a failed print raises RECHECK_PRINTERS.
 */
#include "print_bridge/kitchen_batch.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "backend/answers.hpp"
#include "backend/printer_stamp.hpp"
#include "backend/requests.hpp"
#include "backend/url.hpp"
#include "print_bridge/signals.hpp"
#include "state/log.hpp"
#include "tickets/kitchen_ticket.hpp"
#include "tickets/praca_tickets.hpp"

namespace mesalo::print_bridge {

namespace {

// Asks claim_print_job to hand the item to this computer, which needs loop.computer_id to be set.
// Only a boolean true body counts as granted, so an error, a false or any other body leaves the
// item unprinted this cycle.
bool claim_kitchen_item(BridgeServices& services, const BridgeLoopState& loop,
                        const tickets::KitchenItem& item) {
  auto request = backend::build_request(HttpMethod::Post, services.settings.api_key, loop.access_token,
                                        backend::Url::rpc(services.settings.backend_url, "claim_print_job"));
  json::Json body = json::Json::object();
  body["p_item_id"] = item.id;
  body["p_computer_id"] = *loop.computer_id;
  backend::set_json_body(request, body);
  auto answer = backend::send_json(*services.client, request, backend::Judgement::ErrorStatus);
  if (!answer) {
    state::log_error(fmt::format("[print-bridge] Claim failed for {}: {}", item.id, answer.error().message),
                     services.clock);
    return false;
  }
  return answer->body.is_boolean() && answer->body.get<bool>();
}

// True when the backend took the write.
bool mark_kitchen_item(BridgeServices& services, const BridgeLoopState& loop, const std::string& item_id,
                       bool printed) {
  // PATCHes the item row by id; printed_by is written only together with ticket_enviado.
  auto url = backend::Url::rest(services.settings.backend_url, "vendas_itens").eq("id", item_id);
  auto request = backend::build_patch_request(services.settings.api_key, loop.access_token, url.str());
  json::Json body = json::Json::object();
  body["comunicacao_status"] = printed ? "ticket_enviado" : "ticket_falhou";
  if (printed) body["printed_by"] = *loop.computer_id;
  backend::set_json_body(request, body);
  return backend::judge_status(services.client->send(request), backend::Judgement::SuccessStatus).has_value();
}

// Writes an item's outcome, replacing any older kept one; keeps it when the write is lost.
void record_item_outcome(BridgeServices& services, BridgeLoopState& loop, const std::string& item_id,
                         bool printed) {
  // Dropping any older kept outcome first leaves at most one kept outcome per item, and a
  // successful write leaves none.
  std::erase_if(loop.pending_item_outcomes,
                [&](const PendingItemOutcome& pending) { return pending.item_id == item_id; });
  if (!mark_kitchen_item(services, loop, item_id, printed))
    loop.pending_item_outcomes.push_back({.item_id = item_id, .printed = printed});
}

// Only a kept "printed" outcome counts here; a kept failure does not stop the item from printing
// again.
bool printed_outcome_waits(const BridgeLoopState& loop, const std::string& item_id) {
  return std::ranges::any_of(loop.pending_item_outcomes, [&](const PendingItemOutcome& pending) {
    return pending.printed && pending.item_id == item_id;
  });
}

void print_one_ticket(BridgeServices& services, BridgeLoopState& loop, const tickets::KitchenTicket& ticket,
                      const std::optional<std::string>& ready_together) {
  // Items whose claim was refused or failed are left off the ticket; with none granted, nothing
  // prints and nothing is logged.
  std::vector<tickets::KitchenItem> granted;
  for (const auto& item : ticket.items) {
    if (claim_kitchen_item(services, loop, item)) granted.push_back(item);
  }
  if (granted.empty()) return;

  // Stamped before printing, so it records the attempt whether or not the print succeeds.
  LAST_PRINT_AT.store(unix_seconds(services.clock.now()));
  const bool printed =
      tickets::print_kitchen_ticket(services.printers, services.clock, ticket, granted, ready_together)
          .has_value();
  if (!printed) RECHECK_PRINTERS.store(true);

  // All granted items share one outcome, because they go out on one ticket.
  for (const auto& item : granted) record_item_outcome(services, loop, item.id, printed);

  if (printed) {
    mark_printer_printed(*services.client, services.settings, loop.access_token, granted.front().printer_id);
    // Without a table number the status reads "Mesa  → title", with the number left blank.
    std::string mesa = ticket.mesa ? std::to_string(*ticket.mesa) : std::string();
    std::string last_pedido = fmt::format("Mesa {} → {}", mesa, ticket.title);
    services.app.status().mutate(
        [&](state::BridgeStatus& status) { status.last_pedido = std::move(last_pedido); });
  }
  state::log_info(fmt::format("[print-bridge] {} ({} item(s)) -> {}", ticket.title, granted.size(),
                              printed ? "ticket_enviado" : "ticket_falhou"),
                  services.clock);
}

}  // namespace

void mark_printer_printed(const HttpClient& client, const ServiceSettings& settings,
                          std::string_view access_token, std::string_view printer_id) {
  backend::send_ignored(client, backend::build_printer_stamp_request(settings, access_token, printer_id));
}

// Writes each kept outcome again; erase_if drops those the backend accepted, and failed writes
// wait for the next cycle.
void resend_item_outcomes(BridgeServices& services, BridgeLoopState& loop) {
  std::erase_if(loop.pending_item_outcomes, [&](const PendingItemOutcome& pending) {
    return mark_kitchen_item(services, loop, pending.item_id, pending.printed);
  });
}

void print_kitchen_batch(BridgeServices& services, BridgeLoopState& loop,
                         std::vector<tickets::KitchenItem> batch) {
  // Printed already; only the word of it has not reached the backend yet.
  std::erase_if(batch,
                [&](const tickets::KitchenItem& item) { return printed_outcome_waits(loop, item.id); });
  const std::vector<tickets::KitchenTicket> tickets = tickets::build_praca_tickets(std::move(batch));
  const tickets::ReadyTogetherLines notes = tickets::build_ready_together_lines(tickets);
  // notes is keyed by ticket position; a ticket with no entry prints without a ready-together
  // line.
  for (std::size_t position = 0; position < tickets.size(); ++position) {
    auto note = notes.find(position);
    print_one_ticket(services, loop, tickets[position],
                     note == notes.end() ? std::nullopt : std::optional<std::string>(note->second));
  }
}

}  // namespace mesalo::print_bridge
