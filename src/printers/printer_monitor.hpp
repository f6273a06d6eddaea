#pragma once
// The printer monitor: a pass every 10 s (or at once when RECHECK_PRINTERS is raised, which
// wakes its wait) reads this computer's printer rows, checks them all at once, stores the fresh
// entries in the status record, rebuilds the tray and announces each printer that has just
// started failing.
// It ends at the first due pass after a newer order loop has started.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "print_bridge/bridge_services.hpp"
#include "printers/check_services.hpp"
#include "state/bridge_status.hpp"
#include "support/clock.hpp"

namespace mesalo::printers {

inline constexpr std::chrono::seconds kMonitorPeriod{10};
inline constexpr std::string_view kPrinterFailingEvent = "printer-failing";

// Copies of the entries of `fresh` that are not online and were not already failing in
// `current` (no entry of that id there, or the first such entry online), in `fresh`'s order.
std::vector<state::PrinterStatus> select_newly_failing(const std::vector<state::PrinterStatus>& fresh,
                                                       const std::vector<state::PrinterStatus>& current);

// Title and body of the desktop notification for a printer that started failing.
std::pair<std::string, std::string> failing_notification(const state::PrinterStatus& printer);

// One pass. The printer list is stored only when the read got a 2xx answer holding a JSON
// array (an empty one included); any other outcome ends the pass with the record untouched.
void refresh_bridge_status(const CheckServices& services, const print_bridge::ChildTaskContext& context);

// The monitor's loop; `services.steady_now` measures the period, `sleeper` waits
// (sleep_until_raised on RECHECK_PRINTERS).
void run_printer_monitor(const CheckServices& services, const print_bridge::ChildTaskContext& context,
                         Sleeper& sleeper);

// Starts the monitor as a task of `runtime` with the system's devices, clock and sleeper and
// the order loop's client and token. `app` must outlive it. Callers need not keep the handle.
TaskHandle<void> start_printer_monitor(state::AppHandle& app, const ServiceSettings& settings,
                           const print_bridge::ChildTaskContext& context, Runtime& runtime = shared_runtime());

}  // namespace mesalo::printers
