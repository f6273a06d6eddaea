#pragma once
// Claim, print and mark: the kitchen tickets of one poll, one after another.
#include <string_view>
#include <vector>

#include "print_bridge/bridge_loop_state.hpp"
#include "print_bridge/bridge_services.hpp"
#include "tickets/kitchen_item.hpp"

namespace mesalo::print_bridge {

// Splits the batch into tickets per sale and station, claims each ticket's items, prints the
// granted ones and writes every granted item's outcome back. An outcome write that does not
// land is kept in the loop's state; items whose "printed" outcome is kept are left out.
void print_kitchen_batch(BridgeServices& services, BridgeLoopState& loop,
                         std::vector<tickets::KitchenItem> batch);

// Sends the kept item outcomes again; those that land are forgotten. Runs before each poll.
void resend_item_outcomes(BridgeServices& services, BridgeLoopState& loop);

// PATCH "{base}/rest/v1/printers?id=eq.{id}" with {"last_printed_at":"now"}; the answer is dropped.
void mark_printer_printed(const HttpClient& client, const ServiceSettings& settings,
                          std::string_view access_token, std::string_view printer_id);

}  // namespace mesalo::print_bridge
