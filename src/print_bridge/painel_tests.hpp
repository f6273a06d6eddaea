#pragma once
// The order loop's stage for the test prints asked from the dashboard: up to five pending
// requests of this computer per cycle, the stale ones closed, the others claimed, printed on
// the blocking pool and answered with their outcome.
#include <chrono>
#include <optional>

#include "painel/test_status.hpp"
#include "print_bridge/bridge_loop_state.hpp"
#include "print_bridge/bridge_services.hpp"
#include "tickets/test_print.hpp"

namespace mesalo::print_bridge {

inline constexpr std::int64_t kTestRequestLifetimeSeconds = 600;
inline constexpr int kTestRequestsPerCycle = 5;

struct TestOutcome {
  painel::TestStatus status;
  std::optional<painel::TestReason> reason;
  bool operator==(const TestOutcome&) const = default;
};

// What a test print's report means for the request.
TestOutcome test_outcome(const tickets::TestPrintReport& report);

// One pass of the stage; needs the loop's computer id.
void run_painel_tests(BridgeServices& services, const BridgeLoopState& loop);

}  // namespace mesalo::print_bridge
