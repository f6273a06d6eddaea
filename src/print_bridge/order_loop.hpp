#pragma once
// The order loop: keeps this computer signed in, follows the remote enable flag, reports its
// heartbeat and, cycle after cycle, prints the kitchen tickets and bills waiting for it.
#include <chrono>
#include <optional>

#include "print_bridge/bridge_loop_state.hpp"
#include "print_bridge/bridge_services.hpp"

namespace mesalo::print_bridge {

inline constexpr std::chrono::seconds kCycleSleep{8};
inline constexpr std::chrono::seconds kPausedSleep{60};
inline constexpr std::chrono::seconds kSignInRetrySleep{15};
inline constexpr std::chrono::seconds kSessionLifetime{2400};
inline constexpr std::uint32_t kPrinterIdsEvery = 10;

class OrderLoop {
 public:
  OrderLoop(BridgeServices& services, state::StoredPairing pairing);

  // Takes the next generation, resets LAST_PRINT_AT, shows "conectando".
  void start();

  // One attempt of the first sign-in. Signed in: the set-up ran and the cycles may begin.
  enum class SignInOutcome { SignedIn, RetryLater, Stop };
  SignInOutcome try_first_sign_in();

  // One cycle; answers how long to sleep before the next, or nothing when the loop ends.
  std::optional<std::chrono::seconds> run_cycle();

  const BridgeLoopState& state() const { return loop_; }

 private:
  bool generation_moved_on() const;
  void after_sign_in();
  void look_up_computer();
  void start_child_tasks_once();
  void renew_session_if_due();
  bool enabled_remotely();
  void refresh_printers_if_due();

  BridgeServices& services_;
  BridgeLoopState loop_;
  bool children_started_ = false;
};

// Runs the loop until a newer pairing takes over or the pairing is denied at the first sign-in.
void run_print_bridge(BridgeServices& services, state::StoredPairing pairing);

}  // namespace mesalo::print_bridge
