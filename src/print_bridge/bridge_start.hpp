#pragma once
// Starting an order loop as a detached task of the shared run time, as set-up does for a
// stored pairing and the pairing command does for a new one.
#include <memory>

#include "print_bridge/bridge_services.hpp"
#include "state/local_files.hpp"
#include "support/runtime.hpp"

namespace mesalo::print_bridge {

// The order loop's collaborators on this machine: a fresh HTTP client, the service settings of
// the environment, the system's printers, clock and sleeper. `app` must outlive the loop.
std::shared_ptr<BridgeServices> make_system_bridge_services(state::AppHandle& app);

// Runs the loop for `pairing` on `runtime`; callers keep no handle unless they want to wait.
TaskHandle<void> spawn_print_bridge(std::shared_ptr<BridgeServices> services, state::StoredPairing pairing,
                                    Runtime& runtime = shared_runtime());

}  // namespace mesalo::print_bridge
