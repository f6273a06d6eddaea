/*
 * Builds the order loop's services from this machine's resources and starts the loop as a runtime
 * task that owns them.
 */
#include "print_bridge/bridge_start.hpp"

#include "painel/painel_start.hpp"
#include "print_bridge/order_loop.hpp"
#include "printers/printer_monitor.hpp"

namespace mesalo::print_bridge {

std::shared_ptr<BridgeServices> make_system_bridge_services(state::AppHandle& app) {
  // A function-local static, so the sleeper outlives this call; BridgeServices keeps only a
  // reference to it.
  static ThreadSleeper sleeper;
  ServiceSettings settings = load_service_settings();
  return std::make_shared<BridgeServices>(BridgeServices{
      .app = app,
      .client = std::make_shared<HttpClient>(),
      .settings = settings,
      .printers = tickets::system_printer_port(),
      .clock = system_clock(),
      .sleeper = sleeper,
      .start_child_tasks =
          [&app, settings](const ChildTaskContext& context) {
            printers::start_printer_monitor(app, settings, context);
            painel::start_painel_loop(context);
          },
  });
}

TaskHandle<void> spawn_print_bridge(std::shared_ptr<BridgeServices> services, state::StoredPairing pairing,
                                    Runtime& runtime) {
  // The task keeps the shared_ptr, so the services stay alive while the loop runs even after the
  // caller drops its copy.
  return runtime.spawn([services = std::move(services), pairing = std::move(pairing)]() mutable {
    run_print_bridge(*services, std::move(pairing));
  });
}

}  // namespace mesalo::print_bridge
