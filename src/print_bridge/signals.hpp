#pragma once
// Process-wide signals that tie the order loop to the rest of the program. Every access is
// sequentially consistent (the default memory order of std::atomic).
#include <atomic>
#include <cstdint>

#include "support/wake_flag.hpp"

namespace mesalo::print_bridge {

// Each start of the order loop adds 1 and keeps the new value; the loop and the tasks it
// started end once the counter has moved on. 0 at process start.
extern std::atomic<std::uint64_t> BRIDGE_GENERATION;

// The printer selection changed (save_printer_selection, recuperar_impressoras): the order
// loop swaps it back to false and re-reads this computer's printer ids. False at start.
extern std::atomic<bool> PRINTERS_CHANGED;

// The printers are to be checked now. The printer monitor swaps it to false at the start of a
// pass, and raising it wakes the monitor from its wait. True at start, so the monitor's first
// pass runs at once.
extern WakeFlag RECHECK_PRINTERS;

// Unix seconds of the last print of the order loop (kitchen ticket, bill, dashboard test);
// read by the automatic updater. 0 at start.
extern std::atomic<std::uint64_t> LAST_PRINT_AT;

// Puts every signal back to its value at process start.
void reset_signals_for_tests();

}  // namespace mesalo::print_bridge
