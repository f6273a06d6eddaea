/*
 * Wires the dashboard loop to this machine. It builds the three discovery steps over the real
 * network scan, spooler and serial ports, and spawns a task that owns its services.
 */
#include "painel/painel_start.hpp"

#include "painel/painel_loop.hpp"
#include "printers/serial_ports.hpp"
#include "winspool/cups_spooler.hpp"

namespace mesalo::painel {

std::vector<SearchStep> system_search_steps(printers::NetworkScan scan, Runtime& runtime) {
  return {
      {.name = "rede",
       .connection = "network",
       .run = [scan, &runtime] { return printers::discover_network_for_painel(runtime, scan); }},
      {.name = "Windows",
       .connection = "windows",
       .run =
           [&runtime] { return printers::discover_windows_for_painel(runtime, winspool::system_spooler()); }},
      {.name = "serial",
       .connection = "serial",
       .run =
           [&runtime] {
             return printers::discover_serial_for_painel(runtime, printers::system_serial_ports());
           }},
  };
}

TaskHandle<void> start_painel_loop(const print_bridge::ChildTaskContext& context, Runtime& runtime) {
  // It is static so that the reference stored in PainelServices stays valid for every spawned
  // loop.
  static ThreadSleeper sleeper;
  auto services = std::make_shared<PainelServices>(PainelServices{
      .client = context.client,
      .settings = load_service_settings(),
      .clock = system_clock(),
      .sleeper = sleeper,
      .runtime = runtime,
      .steps = system_search_steps({}, runtime),
  });
  // The lambda holds the shared services and a copy of the context, so both stay alive for as long
  // as the task runs.
  return runtime.spawn([services, context] { run_painel_loop(*services, context); });
}

}  // namespace mesalo::painel
