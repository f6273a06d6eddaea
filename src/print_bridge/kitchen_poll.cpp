/*
 * Fetches the open, kitchen-sent order items for this computer's printers and reads them into
 * KitchenItem records. A failed poll logs, counts towards loop.kitchen_poll_failures and, on a
 * 401, asks for a session renewal. A successful poll, or a loop with no printers, resets that
 * count and sets the status problem.
 */
#include "print_bridge/kitchen_poll.hpp"

#include <fmt/format.h>

#include "backend/answers.hpp"
#include "backend/requests.hpp"
#include "backend/url.hpp"
#include "print_bridge/kitchen_item_reader.hpp"
#include "state/log.hpp"
#include "state/status_setters.hpp"

namespace mesalo::print_bridge {

namespace {

std::expected<backend::JsonAnswer, backend::Failure> send_poll(BridgeServices& services,
                                                               const BridgeLoopState& loop,
                                                               const std::vector<std::string>& ids) {
  // The or filter takes items with no communication status, ticket_falhou or imprimindo, so failed
  // items come back for another attempt.
  auto url = backend::Url::rest(services.settings.backend_url, "vendas_itens")
                 .select(kKitchenItemSelect)
                 .in("printer_id", ids)
                 .eq("enviado_cozinha", "true")
                 .eq("vendas.status", "aberta")
                 .param("or",
                        "(comunicacao_status.is.null,comunicacao_status.eq.ticket_falhou,"
                        "comunicacao_status.eq.imprimindo)");
  auto request = backend::build_get_request(services.settings.api_key, loop.access_token, url.str());
  return backend::send_json(*services.client, request, backend::Judgement::ErrorStatus);
}

}  // namespace

std::optional<std::vector<tickets::KitchenItem>> poll_kitchen_items(BridgeServices& services,
                                                                    BridgeLoopState& loop) {
  const std::vector<std::string> ids = loop.printer_ids();
  std::vector<tickets::KitchenItem> items;
  if (!ids.empty()) {
    auto answer = send_poll(services, loop, ids);
    if (!answer) {
      state::log_error(fmt::format("[print-bridge] Poll failed: {}", answer.error().message), services.clock);
      // renew_session_if_due acts on this flag at the start of the next cycle.
      if (answer.error().kind == backend::FailureKind::Status && answer.error().status == 401) {
        loop.renew_session = true;
      }
      // The third failure in a row sets SemConexao; earlier failures only log.
      if (++loop.kitchen_poll_failures >= 3) state::set_problema(services.app, state::Problema::SemConexao);
      return std::nullopt;
    }
    // A non-array body yields no items but still counts as a successful poll.
    if (answer->body.is_array()) {
      for (const auto& row : answer->body) {
        if (auto item = read_kitchen_item(row)) items.push_back(std::move(*item));
      }
    }
  }

  loop.kitchen_poll_failures = 0;
  state::set_problema(services.app, ids.empty() ? state::Problema::SemImpressoras : state::Problema::Nenhum);
  // Counts the waiting queue only on the first successful poll with printers after each sign-in,
  // since after_sign_in clears first_poll_counted.
  if (!loop.first_poll_counted && !ids.empty()) {
    loop.first_poll_counted = true;
    const auto count = static_cast<std::uint64_t>(items.size());
    services.app.status().mutate([&](state::BridgeStatus& status) { status.na_fila_ao_conectar = count; });
  }
  return items;
}

}  // namespace mesalo::print_bridge
