#include "print_bridge/signals.hpp"

#include <gtest/gtest.h>

namespace mesalo::print_bridge {
namespace {

void expect_process_start_values() {
  EXPECT_EQ(BRIDGE_GENERATION.load(), 0u);
  EXPECT_FALSE(PRINTERS_CHANGED.load());
  EXPECT_TRUE(RECHECK_PRINTERS.load());  // the monitor's first pass runs at once
  EXPECT_EQ(LAST_PRINT_AT.load(), 0u);
}

// Each test runs in its own process, so this sees the values the program starts with.
TEST(Signals, ProcessStartValues) {
  expect_process_start_values();
}

TEST(Signals, ResetRestoresProcessStartValues) {
  BRIDGE_GENERATION.fetch_add(3);
  PRINTERS_CHANGED.exchange(true);
  RECHECK_PRINTERS.exchange(false);
  LAST_PRINT_AT.store(1'741'089'909);
  reset_signals_for_tests();
  expect_process_start_values();
}

}  // namespace
}  // namespace mesalo::print_bridge
