/*
 * Checks the sample ticket by printing it into a fake port whose recording sink captures the
 * bytes, then comparing the ESC/POS transcript with a golden file or with its first line. The
 * print helper puts in a new sink before each call, so a transcript holds only that call's bytes.
 * The failure test sets a status and an open error on the port and expects the same text back.
 */
#include "tickets/sample_ticket.hpp"

#include <gtest/gtest.h>

#include "support/escpos_transcript.hpp"
#include "support/fake_printer_port.hpp"
#include "support/golden_file.hpp"
#include "support/manual_clock.hpp"

namespace mesalo::tickets {
namespace {

struct SampleTicketTest : ::testing::Test {
  testing::FakePrinterPort port;
  testing::ManualClock clock = testing::ManualClock::at_unix_seconds(1741194420);  // 14:07 local

  std::string print(std::string_view praca, std::uint64_t colunas) {
    // A new sink for each print keeps bytes from an earlier call in the same test out of the
    // transcript.
    port.sink = std::make_shared<testing::RecordingSink>();
    const auto printed = print_example_ticket(port, clock, "127.0.0.1:9100", praca, colunas);
    // A failed print is reported here but still returns the transcript, so the comparison in the
    // test shows what was written.
    EXPECT_TRUE(printed) << printed.error();
    return testing::escpos_transcript(port.sink->bytes());
  }
};

TEST_F(SampleTicketTest, ShowsTheRealLayoutAtTheStation) {
  testing::expect_golden(print("Cozinha", 48), "tickets/golden/sample_ticket_48.txt");
}

// The width of 20 is raised to 32, so the empty station still gets a reversed bold bar 32 spaces
// wide.
TEST_F(SampleTicketTest, NarrowPrintersGet32ColumnsAndAnEmptyStationABlackBar) {
  const auto lines = testing::escpos_lines([&] {
    print("", 20);
    return port.sink->bytes();
  }());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "[init][codepage 2][feed-units 160][left][size 1x1][reverse][bold]" +
                          std::string(32, ' ') + "[/bold]");
}

TEST_F(SampleTicketTest, PrinterStateAndTransportFailuresComeBackUnchanged) {
  port.status = printers::kStatusCoverOpen;
  EXPECT_EQ(print_example_ticket(port, clock, "127.0.0.1:9100", "Bar", 48).error(),
            "A tampa da impressora está aberta");
  port.status = printers::kStatusUnreachable;
  // An unreachable status is not turned into a message of its own: the open is tried and its error
  // text is returned word for word.
  port.open_error = "IO error: Connection refused (os error 111)";
  EXPECT_EQ(print_example_ticket(port, clock, "127.0.0.1:9100", "Bar", 48).error(),
            "IO error: Connection refused (os error 111)");
}

}  // namespace
}  // namespace mesalo::tickets
