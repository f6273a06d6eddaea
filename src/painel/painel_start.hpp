#pragma once
// Starting the dashboard-request loop on the shared run time with this machine's collaborators.
#include <vector>

#include "painel/painel_services.hpp"
#include "print_bridge/bridge_services.hpp"
#include "printers/network_scan.hpp"

namespace mesalo::painel {

// "rede" (the sweep of `scan`'s /24 with each answering printer's model), "Windows" (the
// spooler listing) and "serial" (the serial ports), each awaiting its work on the blocking pool
// of `runtime`. `scan`'s prober must outlive the steps.
std::vector<SearchStep> system_search_steps(printers::NetworkScan scan = {},
                                            Runtime& runtime = shared_runtime());

// Spawns run_painel_loop for the order loop's `context`; nobody keeps the handle.
TaskHandle<void> start_painel_loop(const print_bridge::ChildTaskContext& context,
                                   Runtime& runtime = shared_runtime());

}  // namespace mesalo::painel
