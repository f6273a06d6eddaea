/*
 * Defines the process-wide signals with their start values. reset_signals_for_tests stores those
 * same values again, so the two lists must be kept alike.
 */
#include "print_bridge/signals.hpp"

namespace mesalo::print_bridge {

std::atomic<std::uint64_t> BRIDGE_GENERATION{0};
std::atomic<bool> PRINTERS_CHANGED{false};
WakeFlag RECHECK_PRINTERS{true};
std::atomic<std::uint64_t> LAST_PRINT_AT{0};

void reset_signals_for_tests() {
  BRIDGE_GENERATION.store(0);
  PRINTERS_CHANGED.store(false);
  RECHECK_PRINTERS.store(true);
  LAST_PRINT_AT.store(0);
}

}  // namespace mesalo::print_bridge
