#pragma once
// Starting the dashboard-request loop on the shared run time with this machine's collaborators.
#include <functional>
#include <vector>

#include "painel/painel_services.hpp"
#include "print_bridge/bridge_services.hpp"

namespace mesalo::painel {

// The network step's body: the scan of this computer's network with each answering printer's
// model.
using NetworkSearch = std::function<printers::SearchStepResult()>;

// "rede" (the given network search), "Windows" (the spooler listing) and "serial" (the serial
// ports), each awaiting its listing on the blocking pool of `runtime`.
std::vector<SearchStep> system_search_steps(NetworkSearch network, Runtime& runtime = shared_runtime());

// A network step that reports that the scan is not available in this build; its rows are kept.
printers::SearchStepResult network_search_unavailable();

// Spawns run_painel_loop for the order loop's `context`; nobody keeps the handle.
TaskHandle<void> start_painel_loop(const print_bridge::ChildTaskContext& context, NetworkSearch network,
                                   Runtime& runtime = shared_runtime());

}  // namespace mesalo::painel
