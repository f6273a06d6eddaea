/*
 * Tests probe_winspool_status on a FakeSpooler. It opens the printer, reads its status word,
 * closes it, and reduces the bits to one byte: 2 for a door open, even with paper out, 1 for paper
 * out, and 0 otherwise. It returns 4 when the printer cannot be opened or its status cannot be
 * read. The cups_status_bits table is checked here as well.
 */
#include "winspool/spooler_status.hpp"

#include <gtest/gtest.h>

#include "support/fake_spooler.hpp"
#include "winspool/cups_spooler.hpp"

namespace mesalo::winspool {
namespace {

using mesalo::testing::FakeSpooler;

TEST(SpoolerStatus, DoorOpenThenPaperOutAreTheOnlyBitsRead) {
  struct Case {
    std::uint32_t bits;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {0, 0},
      {status_bits::kDoorOpen | status_bits::kPaperOut, 2},
      {status_bits::kDoorOpen, 2},
      {status_bits::kPaperOut, 1},
      {status_bits::kPaperOut | status_bits::kOffline | status_bits::kError, 1},
      {status_bits::kOffline, 0},
      {status_bits::kError | status_bits::kPaused | status_bits::kPaperJam | status_bits::kNoToner, 0},
  };
  for (const Case& c : cases) {
    FakeSpooler spooler;
    spooler.printers = {"Cozinha"};
    spooler.status["Cozinha"] = c.bits;
    EXPECT_EQ(probe_winspool_status("Cozinha", spooler), c.expected) << std::hex << c.bits;
    // Every case makes the same three calls in order, so the handle is closed after each read.
    EXPECT_EQ(spooler.calls, (std::vector<std::string>{"open Cozinha", "status", "close"}));
  }
}

TEST(SpoolerStatus, APrinterThatCannotBeOpenedOrAskedHasNoStatus) {
  FakeSpooler spooler;
  // "Sumiu" is not among the fake's printers, so opening it fails.
  EXPECT_EQ(probe_winspool_status("Sumiu", spooler), 4);
  spooler.printers = {"Cozinha"};
  // The printer opens, but reading its status fails, which still gives 4.
  spooler.status_error = "Internal Server Error";
  EXPECT_EQ(probe_winspool_status("Cozinha", spooler), 4);
}

TEST(SpoolerStatus, SchedulerStatesAndReasonsMapOntoStatusBits) {
  struct Case {
    int state;
    std::vector<std::string> reasons;
    std::uint32_t expected;
  };
  using namespace status_bits;
  const Case cases[] = {
      {3, {"none"}, 0},
      {4, {}, kPrinting},
      {5, {"paused"}, kPaused},
      {3, {"media-empty-error"}, kPaperOut | kError},
      {3, {"media-needed"}, kPaperOut},
      {3, {"media-empty-warning"}, kPaperOut},
      {3, {"door-open-report", "cover-open"}, kDoorOpen},
      {3, {"interlock-open-error"}, kDoorOpen | kError},
      {3, {"media-jam-error"}, kPaperJam | kError},
      {3, {"offline-report"}, kOffline},
      {3, {"shutdown"}, kOffline},
      {3, {"toner-low-warning"}, kTonerLow},
      {3, {"marker-supply-empty-error"}, kNoToner | kError},
      {3, {"other-error"}, kError},
      {3, {"media-low-report", "cups-insecure-filter-warning"}, 0},
      {5, {"media-empty-error", "door-open-error"}, kPaused | kPaperOut | kDoorOpen | kError},
  };
  // The same state and reason cases as the status bits test, checked against cups_status_bits.
  for (const Case& c : cases) {
    EXPECT_EQ(cups_status_bits(c.state, c.reasons), c.expected)
        << c.state << " " << (c.reasons.empty() ? "" : c.reasons[0]);
  }
}

}  // namespace
}  // namespace mesalo::winspool
