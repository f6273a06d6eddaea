/*
 * Runs the dashboard cycles for one order-loop generation. Each cycle looks up the tenant until
 * one is found, then runs the search stage, and runs the log stage on cycles 0, 4, 8 and so on.
 */
#include "painel/painel_loop.hpp"

#include "backend/lookups.hpp"
#include "painel/log_upload.hpp"
#include "print_bridge/signals.hpp"

namespace mesalo::painel {

PainelLoop::PainelLoop(PainelServices& services, print_bridge::ChildTaskContext context)
    : services_(services), context_(std::move(context)) {}

bool PainelLoop::run_cycle() {
  // A newer generation means the order loop was restarted. Returning false ends this loop before
  // it uses a stale token.
  if (print_bridge::BRIDGE_GENERATION.load() != context_.generation) return false;
  const std::string token = context_.token->copy();
  if (!tenant_id_) {
    tenant_id_ = backend::fetch_tenant_id(*services_.client, services_.settings, token, context_.computer_id);
  }
  if (tenant_id_) {
    run_search_stage(services_, running_steps_, {token, *tenant_id_, context_.computer_id});
    if (cycle_ % kLogStageEvery == 0) run_log_stage(services_, {token, *tenant_id_, context_.computer_id});
  }
  ++cycle_;
  return true;
}

void run_painel_loop(PainelServices& services, print_bridge::ChildTaskContext context) {
  PainelLoop loop(services, std::move(context));
  while (loop.run_cycle()) services.sleeper.sleep_for(kPainelCycleSleep);
}

}  // namespace mesalo::painel
