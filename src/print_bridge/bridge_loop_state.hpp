#pragma once
// What one order loop keeps across its cycles. Owned by the loop's task alone.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "print_bridge/shared_token.hpp"
#include "state/local_files.hpp"
#include "support/json.hpp"

namespace mesalo::print_bridge {

// One of this computer's printers as the printer-id read answers it.
struct OwnPrinter {
  std::string id;
  std::string address;
};

// A bill outcome whose write did not land; sent again in later cycles until it does.
struct PendingBillOutcome {
  std::string job_id;
  json::Json body;
};

// A kitchen item outcome whose write did not land; sent again before the next poll's claims.
// While a "printed" outcome waits here, its item is not printed again.
struct PendingItemOutcome {
  std::string item_id;
  bool printed = false;
};

struct BridgeLoopState {
  std::uint64_t generation = 0;
  state::StoredPairing pairing;
  std::string access_token;
  SharedTokenPtr shared_token;
  std::optional<std::string> computer_id;
  // The computer row could not be looked up (transport, status or body failure): look again.
  bool computer_lookup_pending = false;
  std::optional<std::string> tenant_nome;
  std::vector<OwnPrinter> printers;
  std::uint32_t ids_refresh_counter = 10;
  std::chrono::steady_clock::time_point signed_in_at{};
  bool renew_session = false;
  std::uint32_t kitchen_poll_failures = 0;
  bool first_poll_counted = false;
  std::vector<PendingBillOutcome> pending_bill_outcomes;
  std::vector<PendingItemOutcome> pending_item_outcomes;

  std::vector<std::string> printer_ids() const {
    std::vector<std::string> ids;
    for (const auto& p : printers) ids.push_back(p.id);
    return ids;
  }
};

}  // namespace mesalo::print_bridge
