/*
 * Drives the print bridge for one pairing. run_print_bridge calls start, retries try_first_sign_in
 * until it signs in or must stop, then repeats run_cycle and sleeps for the pause each cycle
 * returns. A cycle first checks that no newer bridge generation has started. It then renews the
 * session when due, follows the tenant's desktop_app_enabled flag and sends a heartbeat before
 * handling kitchen tickets, pending bills and panel test prints. Everything kept between cycles
 * lives in loop_, while the global BRIDGE_GENERATION lets a newer loop make older ones stop.
 */
#include "print_bridge/order_loop.hpp"

#include <fmt/format.h>

#include "backend/answers.hpp"
#include "backend/lookups.hpp"
#include "backend/requests.hpp"
#include "backend/sign_in.hpp"
#include "backend/url.hpp"
#include "print_bridge/bill_queue.hpp"
#include "print_bridge/heartbeat.hpp"
#include "print_bridge/kitchen_batch.hpp"
#include "print_bridge/kitchen_poll.hpp"
#include "print_bridge/painel_tests.hpp"
#include "print_bridge/signals.hpp"
#include "state/log.hpp"
#include "state/status_setters.hpp"

namespace mesalo::print_bridge {

namespace {

constexpr std::string_view kTooltipConnecting = "Mesalo — conectando...";
constexpr std::string_view kTooltipConnectionError = "Mesalo — erro de conexão";
constexpr std::string_view kTooltipPrinting = "Mesalo — imprimindo pedidos";

// A sign-in whose answer carries no token is a failed sign-in: an empty bearer would only earn
// refusals for every later request.
std::expected<std::string, std::string> sign_in(BridgeServices& services,
                                                const state::StoredPairing& pairing) {
  auto token = backend::sign_in_computer(*services.client, services.settings, pairing.email, pairing.token);
  if (!token) return std::unexpected(std::move(token.error().message));
  if (token->empty()) return std::unexpected(std::string("a resposta não trouxe access_token"));
  return std::move(*token);
}

// GET with the loop's token; the body is read whatever the status.
std::optional<json::Json> read_rows(BridgeServices& services, const std::string& access_token,
                                    const backend::Url& url) {
  auto request = backend::build_get_request(services.settings.api_key, access_token, url.str());
  auto answer = backend::send_json(*services.client, request, backend::Judgement::BodyOnly);
  if (!answer) return std::nullopt;
  return std::move(answer->body);
}

// Null when there are no rows, a non-array or an empty array; otherwise the key's member of the
// first row, if it has one.
const json::Json* first_row_member(const std::optional<json::Json>& rows, std::string_view key) {
  if (!rows || !rows->is_array() || rows->empty()) return nullptr;
  return json::member(rows->front(), key);
}

}  // namespace

OrderLoop::OrderLoop(BridgeServices& services, state::StoredPairing pairing) : services_(services) {
  loop_.pairing = std::move(pairing);
}

void OrderLoop::start() {
  // fetch_add returns the old value, so this loop takes old+1. For example, a counter at 4 becomes
  // 5, this loop's generation is 5, and a loop holding 4 now sees generation_moved_on.
  loop_.generation = BRIDGE_GENERATION.fetch_add(1) + 1;
  LAST_PRINT_AT.store(unix_seconds(services_.clock.now()));
  services_.app.set_tray_tooltip(kTooltipConnecting);
}

bool OrderLoop::generation_moved_on() const {
  return BRIDGE_GENERATION.load() != loop_.generation;
}

OrderLoop::SignInOutcome OrderLoop::try_first_sign_in() {
  auto token = sign_in(services_, loop_.pairing);
  if (token) {
    loop_.access_token = std::move(*token);
    after_sign_in();
    return SignInOutcome::SignedIn;
  }
  state::log_error(fmt::format("[print-bridge] Sign-in failed: {}", token.error()), services_.clock);
  // A newer loop took over while signing in, so this one stops without touching the status.
  if (generation_moved_on()) return SignInOutcome::Stop;
  services_.app.set_tray_tooltip(kTooltipConnectionError);
  // The heartbeat tells an unreachable backend from a denied pairing: true, which is also the
  // answer on any heartbeat failure, means try again later, while false means the pairing was
  // refused.
  if (send_heartbeat(*services_.client, services_.settings, loop_.pairing.token)) {
    state::set_problema(services_.app, state::Problema::SemConexao);
    return SignInOutcome::RetryLater;
  }
  if (!generation_moved_on()) state::set_problema(services_.app, state::Problema::PareamentoRevogado);
  return SignInOutcome::Stop;
}

void OrderLoop::after_sign_in() {
  state::log_info("[print-bridge] Signed in, watching for kitchen orders...", services_.clock);
  services_.app.set_tray_tooltip(kTooltipPrinting);
  loop_.kitchen_poll_failures = 0;
  // Must run before start_child_tasks_once, which does nothing without a computer_id.
  look_up_computer();
  loop_.printers.clear();
  // Preset so that the first cycle's refresh_printers_if_due, which increments first, reloads the
  // printer list at once.
  loop_.ids_refresh_counter = kPrinterIdsEvery;
  loop_.tenant_nome = backend::fetch_first_row_text(
      *services_.client, services_.settings, loop_.access_token,
      backend::Url::rest(services_.settings.backend_url, "tenants").select("nome"), "nome");
  // Each sign-in gets a new SharedToken; renewals call replace on it, so child tasks holding this
  // pointer see the new token.
  loop_.shared_token = std::make_shared<SharedToken>(loop_.access_token);
  start_child_tasks_once();
  loop_.signed_in_at = services_.monotonic_now();
  loop_.renew_session = false;
  loop_.first_poll_counted = false;
}

void OrderLoop::look_up_computer() {
  auto found = backend::look_up_computer_id(*services_.client, services_.settings, loop_.access_token,
                                            loop_.pairing.token);
  // A failed look-up is tried again in the next cycle; only an answer without the row is final.
  loop_.computer_lookup_pending = !found.has_value();
  if (!found) {
    state::log_error(fmt::format("[print-bridge] Computer look-up failed: {} — trying again next cycle.",
                                 found.error().message),
                     services_.clock);
    return;
  }
  if (!*found) {
    state::log_error(
        "[print-bridge] No `computers` row found for this pairing token — kitchen-ticket routing is disabled "
        "until re-paired.",
        services_.clock);
    return;
  }
  loop_.computer_id = **found;
}

void OrderLoop::start_child_tasks_once() {
  // children_started_ limits this to one start per OrderLoop; without a computer_id it waits for a
  // later call.
  if (children_started_ || !loop_.computer_id) return;
  children_started_ = true;
  services_.start_child_tasks(ChildTaskContext{.client = services_.client,
                                               .token = loop_.shared_token,
                                               .computer_id = *loop_.computer_id,
                                               .tenant_nome = loop_.tenant_nome,
                                               .generation = loop_.generation});
}

void OrderLoop::renew_session_if_due() {
  // Renews when a 401 asked for it or once kSessionLifetime has passed since the last sign-in. A
  // failed renewal keeps the old token and is tried again next cycle.
  const bool due = loop_.renew_session || services_.monotonic_now() - loop_.signed_in_at >= kSessionLifetime;
  if (!due) return;
  auto token = sign_in(services_, loop_.pairing);
  if (!token) {
    state::log_error(fmt::format("[print-bridge] Session renewal failed: {}", token.error()),
                     services_.clock);
    return;
  }
  loop_.access_token = std::move(*token);
  loop_.shared_token->replace(loop_.access_token);
  loop_.signed_in_at = services_.monotonic_now();
  loop_.renew_session = false;
}

bool OrderLoop::enabled_remotely() {
  auto rows =
      read_rows(services_, loop_.access_token,
                backend::Url::rest(services_.settings.backend_url, "tenants").select("desktop_app_enabled"));
  const json::Json* enabled = first_row_member(rows, "desktop_app_enabled");
  // Only an explicit false disables; a failed read, no rows or a non-boolean flag all count as
  // enabled.
  return !(enabled && enabled->is_boolean() && !enabled->get<bool>());
}

void OrderLoop::refresh_printers_if_due() {
  ++loop_.ids_refresh_counter;
  // A PRINTERS_CHANGED signal forces a reload now and clears the signal. Otherwise, with
  // kPrinterIdsEvery at 10, a counter at 9 becomes 10 and reloads, then restarts at 0, so the list
  // reloads every tenth cycle.
  if (PRINTERS_CHANGED.exchange(false)) loop_.ids_refresh_counter = kPrinterIdsEvery;
  if (loop_.ids_refresh_counter < kPrinterIdsEvery) return;
  loop_.ids_refresh_counter = 0;
  // The addresses come along so the bill queue can tell this computer's own devices.
  auto rows = read_rows(services_, loop_.access_token,
                        backend::Url::rest(services_.settings.backend_url, "printers")
                            .select("id,address")
                            .eq("computer_id", *loop_.computer_id));
  // Cleared before the read is checked, so after a failed read the loop has no printers and sends
  // no kitchen poll until the next reload.
  loop_.printers.clear();
  if (!rows || !rows->is_array()) return;
  for (const auto& row : *rows) {
    auto id = json::string_member(row, "id");
    if (!id) continue;
    loop_.printers.push_back(
        {.id = std::move(*id), .address = json::string_member(row, "address").value_or("")});
  }
}

std::optional<std::chrono::seconds> OrderLoop::run_cycle() {
  if (generation_moved_on()) {
    state::log_info("[print-bridge] A newer pairing took over — stopping this loop.", services_.clock);
    return std::nullopt;
  }
  renew_session_if_due();

  if (!enabled_remotely()) {
    state::log_info("[print-bridge] Disabled remotely (desktop_app_enabled=false) — standing down.",
                    services_.clock);
    state::set_problema(services_.app, state::Problema::DesativadoRemotamente);
    return kPausedSleep;
  }
  if (!send_heartbeat(*services_.client, services_.settings, loop_.pairing.token)) {
    // When a newer loop took over, this one stops without setting a status.
    if (generation_moved_on()) return std::nullopt;
    state::log_error("[print-bridge] Pairing no longer valid — this computer was disconnected.",
                     services_.clock);
    state::set_problema(services_.app, state::Problema::PareamentoRevogado);
    return kPausedSleep;
  }

  // Pending only after an earlier look-up returned an error.
  if (loop_.computer_lookup_pending) {
    look_up_computer();
    start_child_tasks_once();
  }
  if (loop_.computer_id) {
    refresh_printers_if_due();
    resend_item_outcomes(services_, loop_);
    if (auto items = poll_kitchen_items(services_, loop_))
      print_kitchen_batch(services_, loop_, std::move(*items));
  }
  // Bills and panel tests run even without a computer_id; run_painel_tests returns early on its
  // own in that case.
  print_pending_recibos(services_, loop_);
  run_painel_tests(services_, loop_);
  return kCycleSleep;
}

// Sleeps kSignInRetrySleep between sign-in attempts; the cycles end when run_cycle returns
// nothing.
void run_print_bridge(BridgeServices& services, state::StoredPairing pairing) {
  OrderLoop loop(services, std::move(pairing));
  loop.start();
  for (;;) {
    auto outcome = loop.try_first_sign_in();
    if (outcome == OrderLoop::SignInOutcome::Stop) return;
    if (outcome == OrderLoop::SignInOutcome::SignedIn) break;
    services.sleeper.sleep_for(kSignInRetrySleep);
  }
  while (auto pause = loop.run_cycle()) services.sleeper.sleep_for(*pause);
}

}  // namespace mesalo::print_bridge
