/*
 * Checks probe_winspool_status, which opens the printer, reads its status bits once and closes it.
 * An open door gives 2 and takes precedence over paper out, which gives 1; every other bit gives
 * 0. A printer that cannot be opened or asked gives 4.
 */
#include "printers/winspool_status.hpp"

#include <gtest/gtest.h>

#include "support/fake_spooler.hpp"

namespace mesalo::printers {
namespace {

using mesalo::testing::FakeSpooler;

TEST(SpoolerStatus, DoorOpenThenPaperOutAreTheOnlyBitsRead) {
  struct Case {
    std::uint32_t bits;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {0, 0},
      {winspool::status_bits::kDoorOpen | winspool::status_bits::kPaperOut, 2},
      {winspool::status_bits::kDoorOpen, 2},
      {winspool::status_bits::kPaperOut, 1},
      {winspool::status_bits::kPaperOut | winspool::status_bits::kOffline | winspool::status_bits::kError, 1},
      {winspool::status_bits::kOffline, 0},
      {winspool::status_bits::kError | winspool::status_bits::kPaused | winspool::status_bits::kPaperJam |
           winspool::status_bits::kNoToner,
       0},
  };
  for (const Case& c : cases) {
    FakeSpooler spooler;
    spooler.printers = {"Cozinha"};
    spooler.status["Cozinha"] = c.bits;
    EXPECT_EQ(probe_winspool_status("Cozinha", spooler), c.expected) << std::hex << c.bits;
    // Each probe makes exactly one open, one status read and one close.
    EXPECT_EQ(spooler.calls, (std::vector<std::string>{"open Cozinha", "status", "close"}));
  }
}

TEST(SpoolerStatus, APrinterThatCannotBeOpenedOrAskedHasNoStatus) {
  FakeSpooler spooler;
  // There are no printers, so the open fails and the answer is 4.
  EXPECT_EQ(probe_winspool_status("Sumiu", spooler), 4);
  spooler.printers = {"Cozinha"};
  // The printer opens, but the status read fails; the answer is 4 as well.
  spooler.status_error = "Internal Server Error";
  EXPECT_EQ(probe_winspool_status("Cozinha", spooler), 4);
}

}  // namespace
}  // namespace mesalo::printers
