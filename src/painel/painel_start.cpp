#include "painel/painel_start.hpp"

#include "painel/painel_loop.hpp"
#include "printers/serial_ports.hpp"
#include "winspool/cups_spooler.hpp"

namespace mesalo::painel {

std::vector<SearchStep> system_search_steps(NetworkSearch network, Runtime& runtime) {
  return {
      {.name = "rede", .connection = "network", .run = std::move(network)},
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

printers::SearchStepResult network_search_unavailable() {
  return {.printers = {}, .erro = std::string("busca de rede indisponível nesta versão")};
}

TaskHandle<void> start_painel_loop(const print_bridge::ChildTaskContext& context, NetworkSearch network,
                                   Runtime& runtime) {
  static ThreadSleeper sleeper;
  auto services = std::make_shared<PainelServices>(PainelServices{
      .client = context.client,
      .settings = load_service_settings(),
      .clock = system_clock(),
      .sleeper = sleeper,
      .runtime = runtime,
      .steps = system_search_steps(std::move(network), runtime),
  });
  return runtime.spawn([services, context] { run_painel_loop(*services, context); });
}

}  // namespace mesalo::painel
