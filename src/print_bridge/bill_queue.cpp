/*
 * Runs one pass over the bill queue: it first resends outcome writes that failed in earlier
 * passes, then fetches pending "recibo" jobs, keeps those this computer may print, claims each
 * with a conditional PATCH, prints the sale's receipt, and writes the outcome back. The claim's
 * filter on "pendente" means at most one claimer moves a job to "processando". Outcome writes that
 * fail go to loop.pending_bill_outcomes and are resent at the start of the next call, filtered on
 * "processando". A 401 on the poll sets loop.renew_session for the loop to act on.
 */
#include "print_bridge/bill_queue.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "backend/answers.hpp"
#include "backend/requests.hpp"
#include "backend/url.hpp"
#include "print_bridge/receipt_job.hpp"
#include "print_bridge/recibo_reader.hpp"
#include "print_bridge/signals.hpp"
#include "state/log.hpp"
#include "tickets/bill.hpp"

namespace mesalo::print_bridge {

namespace {

// A job stops being retried once its failure count reaches this: at tentativas 4 a failure makes
// 5, which is not below 5, so outcome_body writes "erro".
constexpr std::int64_t kAttemptsBeforeError = 5;

bool is_own_device(const BridgeLoopState& loop, std::string_view address) {
  return std::ranges::any_of(loop.printers, [&](const OwnPrinter& p) { return p.address == address; });
}

// Any computer may print to a network printer; other addresses qualify only when one of this
// computer's printers has exactly that address.
bool may_print_here(BridgeServices& services, const BridgeLoopState& loop, const ReceiptJob& job) {
  return services.printers.kind(job.impressora_ip) == tickets::PrinterKind::Network ||
         is_own_device(loop, job.impressora_ip);
}

// A body that is not an array gives an empty list rather than a failure, and rows read_receipt_job
// rejects are dropped without a log.
std::expected<std::vector<ReceiptJob>, backend::Failure> poll_jobs(BridgeServices& services,
                                                                   const BridgeLoopState& loop) {
  auto url = backend::Url::rest(services.settings.backend_url, "fila_impressao")
                 .eq("tipo", "recibo")
                 .eq("status", "pendente")
                 .select("id,venda_id,impressora_ip,tentativas");
  auto request = backend::build_get_request(services.settings.api_key, loop.access_token, url.str());
  auto answer = backend::send_json(*services.client, request, backend::Judgement::ErrorStatus);
  if (!answer) return std::unexpected(answer.error());
  std::vector<ReceiptJob> jobs;
  if (answer->body.is_array()) {
    for (const auto& row : answer->body) {
      if (auto job = read_receipt_job(row)) jobs.push_back(std::move(*job));
    }
  }
  return jobs;
}

// True when this computer got the job; false when another one did or the claim failed.
bool claim_job(BridgeServices& services, const BridgeLoopState& loop, const ReceiptJob& job) {
  // Filtering on "pendente" makes the claim conditional: when another computer has already claimed
  // the job, no row matches, the echoed array is empty and this returns false.
  auto url = backend::Url::rest(services.settings.backend_url, "fila_impressao")
                 .eq("id", job.id)
                 .eq("status", "pendente");
  auto request = backend::build_patch_request(services.settings.api_key, loop.access_token, url.str());
  backend::set_prefer(request, backend::kPreferReturnRepresentation);
  backend::set_json_body(request, json::Json{{"status", "processando"}});
  auto answer = backend::send_json(*services.client, request, backend::Judgement::ErrorStatus);
  if (!answer) {
    state::log_error(
        fmt::format("[print-bridge] Claim failed for recibo {}: {}", job.id, answer.error().message),
        services.clock);
    return false;
  }
  return answer->body.is_array() && !answer->body.empty();
}

// Success, or the failure text written to the job's `erro`.
std::expected<void, std::string> print_job(BridgeServices& services, const BridgeLoopState& loop,
                                           const ReceiptJob& job) {
  auto url =
      backend::Url::rest(services.settings.backend_url, "vendas").eq("id", job.venda_id).select(kSaleSelect);
  auto request = backend::build_get_request(services.settings.api_key, loop.access_token, url.str());
  auto answer = backend::send_json(*services.client, request, backend::Judgement::ErrorStatus);
  if (!answer) return std::unexpected(fmt::format("fetch failed: {}", answer.error().message));
  if (!answer->body.is_array() || answer->body.empty())
    return std::unexpected(std::string("venda not found"));
  // Only the first returned row is read; the filter is on the sale's id.
  tickets::Recibo recibo = read_recibo(answer->body.front());
  auto printed = tickets::print_recibo(services.printers, job.impressora_ip, recibo);
  if (!printed) return std::unexpected(fmt::format("print failed: {}", printed.error()));
  return {};
}

json::Json outcome_body(const ReceiptJob& job, const std::expected<void, std::string>& outcome) {
  if (outcome) return json::Json{{"status", "impresso"}};
  // Saturating: a stored count at the top of the range stays there instead of wrapping.
  const std::int64_t attempts =
      job.tentativas == std::numeric_limits<std::int64_t>::max() ? job.tentativas : job.tentativas + 1;
  json::Json body = json::Json::object();
  // Example: tentativas 2 fails and becomes 3, so the job goes back to "pendente"; tentativas 4
  // becomes 5 and the job goes to "erro".
  body["status"] = attempts < kAttemptsBeforeError ? "pendente" : "erro";
  body["tentativas"] = attempts;
  body["erro"] = outcome.error();
  return body;
}

// True when the backend took the write. A write sent again changes the row only while it is
// still "processando": another computer may have claimed and printed the bill since.
bool write_outcome(BridgeServices& services, const BridgeLoopState& loop, const PendingBillOutcome& outcome,
                   bool sent_again) {
  auto url = backend::Url::rest(services.settings.backend_url, "fila_impressao").eq("id", outcome.job_id);
  // Only resent writes carry this filter; the first write after printing is unconditional because
  // this computer still holds the claim.
  if (sent_again) url.eq("status", "processando");
  auto request = backend::build_patch_request(services.settings.api_key, loop.access_token, url.str());
  backend::set_json_body(request, outcome.body);
  return backend::judge_status(services.client->send(request), backend::Judgement::SuccessStatus).has_value();
}

void resend_pending_outcomes(BridgeServices& services, BridgeLoopState& loop) {
  // Writes run in queue order; each one that lands is removed and the rest stay for the next call.
  std::erase_if(loop.pending_bill_outcomes, [&](const PendingBillOutcome& outcome) {
    return write_outcome(services, loop, outcome, true);
  });
}

}  // namespace

void print_pending_recibos(BridgeServices& services, BridgeLoopState& loop) {
  // Earlier outcomes are resent before polling, so they land before this pass's new ones.
  resend_pending_outcomes(services, loop);

  auto jobs = poll_jobs(services, loop);
  if (!jobs) {
    state::log_error(fmt::format("[print-bridge] Recibo poll failed: {}", jobs.error().message),
                     services.clock);
    // Only a 401 status asks for a new session; any other poll failure just waits for the next
    // pass.
    if (jobs.error().kind == backend::FailureKind::Status && jobs.error().status == 401)
      loop.renew_session = true;
    return;
  }
  for (const ReceiptJob& job : *jobs) {
    // Skipped jobs are never claimed, so a job for another computer's attached printer stays
    // pending for that computer.
    if (!may_print_here(services, loop, job)) continue;
    if (!claim_job(services, loop, job)) continue;
    // Set once the claim succeeds, before printing, so it records an attempt even when the print
    // then fails.
    LAST_PRINT_AT.store(unix_seconds(services.clock.now()));
    auto outcome = print_job(services, loop, job);
    state::log_info(
        fmt::format("[print-bridge] recibo {} -> {}", job.id, outcome ? "impresso" : outcome.error()),
        services.clock);
    PendingBillOutcome write{.job_id = job.id, .body = outcome_body(job, outcome)};
    // A failed write is queued with its body, so the retry sends the same status and count.
    if (!write_outcome(services, loop, write, false)) loop.pending_bill_outcomes.push_back(std::move(write));
  }
}

}  // namespace mesalo::print_bridge
