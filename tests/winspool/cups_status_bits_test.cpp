/*
 * Checks how cups_status_bits turns a scheduler state number and a list of reason keywords into
 * status bits. State 4 gives kPrinting and state 5 gives kPaused. In these cases reasons ending in
 * "-error" also add kError, while the "-report" and "-warning" keywords shown add no kError.
 * Reasons the table does not match add nothing, and the last case shows state and several reasons
 * combined with OR.
 */
#include "winspool/cups_spooler.hpp"

#include <gtest/gtest.h>

namespace mesalo::winspool {
namespace {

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
  for (const Case& c : cases) {
    EXPECT_EQ(cups_status_bits(c.state, c.reasons), c.expected)
        << c.state << " " << (c.reasons.empty() ? "" : c.reasons[0]);
  }
}

}  // namespace
}  // namespace mesalo::winspool
