/*
 * Tests the test-print flows through a FakePrinterPort. The port records each kind, status and
 * open call as a string, replays scripted status readings and can fail on open or on a write; a
 * manual clock and a recording sleeper stand in for time. The window test page refuses paper-out
 * and cover-open before opening, but lets an unreachable printer fail on open. The dashboard test
 * reads the status, prints, waits 700 ms on network printers only, and reads again. Its
 * TestPrintReport holds the health before, the printer kind and the status after. The formatting
 * helpers are tested first.
 */
#include "tickets/test_print.hpp"

#include <gtest/gtest.h>

#include "support/escpos_transcript.hpp"
#include "support/fake_printer_port.hpp"
#include "support/manual_clock.hpp"
#include "support/recording_sleeper.hpp"

namespace mesalo::tickets {
namespace {

using std::chrono::milliseconds;

constexpr std::int64_t kNow = 1741194420;  // 14:07 local on 05/03/2025

TEST(FmtPrinterHealth, NamesTheVariantAndEscapesText) {
  EXPECT_EQ(fmt_printer_health(Saude{1}), "Saude(1)");
  EXPECT_EQ(fmt_printer_health(NaoAbriu{"IO error: USB device not found"}),
            "NaoAbriu(\"IO error: USB device not found\")");
  EXPECT_EQ(fmt_printer_health(Erro{"a \"b\" \\ c\nd\te\x1B"
                                    "f ç"}),
            "Erro(\"a \\\"b\\\" \\\\ c\\nd\\te\\u{1b}f ç\")");
}

TEST(TestPageAddressLine, NamesSpoolerPrinters) {
  // Only the exact "winspool:" prefix becomes "Windows: ". An empty name keeps the trailing space,
  // and "winspoo" is no prefix, so it is returned unchanged.
  EXPECT_EQ(test_page_address_line("winspool:Kitchen Printer 2"), "Windows: Kitchen Printer 2");
  EXPECT_EQ(test_page_address_line("winspool:"), "Windows: ");
  EXPECT_EQ(test_page_address_line("127.0.0.1:9101"), "127.0.0.1:9101");
  EXPECT_EQ(test_page_address_line("winspoo"), "winspoo");
}

struct TestPrintTest : ::testing::Test {
  testing::FakePrinterPort port;
  testing::ManualClock clock = testing::ManualClock::at_unix_seconds(kNow);
  testing::RecordingSleeper sleeper;
};

TEST_F(TestPrintTest, WindowTestPrintsTheNumberedPage) {
  port.kinds["winspool:Caixa 1"] = PrinterKind::Spooler;
  port.status = printers::kStatusNoStatus;  // the spooler could not be asked: print anyway
  ASSERT_TRUE(print_test_page_to_target(port, clock, "winspool:Caixa 1", "Caixa", "Bar", 2));
  const auto lines = testing::escpos_lines(port.sink->bytes());
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[1], "[bold][size 6x6]2");
  EXPECT_EQ(lines[7], "Endereço: Windows: Caixa 1");
  EXPECT_EQ(lines[8], "05/03/2025 14:07");
}

TEST_F(TestPrintTest, WindowTestRefusesPaperOutAndCoverOpenButNotUnreachable) {
  port.status = printers::kStatusPaperOut;
  EXPECT_EQ(print_test_page_to_target(port, clock, "127.0.0.1", std::nullopt, std::nullopt, 1).error(),
            "A impressora está sem papel");
  port.status = printers::kStatusCoverOpen;
  EXPECT_EQ(print_test_page_to_target(port, clock, "127.0.0.1", std::nullopt, std::nullopt, 1).error(),
            "A tampa da impressora está aberta");
  // Neither refused status led to an open call, so the refusal happens before any connection.
  EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), "open 127.0.0.1"), 0);

  // Unreachable is not refused up front: the open is tried and its error is returned.
  port.status = printers::kStatusUnreachable;
  port.open_error = "IO error: Connection refused (os error 111)";
  EXPECT_EQ(print_test_page_to_target(port, clock, "127.0.0.1", std::nullopt, std::nullopt, 1).error(),
            "IO error: Connection refused (os error 111)");
}

TEST_F(TestPrintTest, DashboardTestStopsOnABadStateBeforePrinting) {
  const struct {
    PrinterKind kind;
    std::uint8_t status;
    std::optional<PrinterHealth> health;
  } cases[] = {
      {PrinterKind::Network, printers::kStatusPaperOut, Saude{1}},
      {PrinterKind::Network, printers::kStatusCoverOpen, Saude{2}},
      {PrinterKind::Network, printers::kStatusUnreachable, Saude{3}},  // no connection attempt at all
      {PrinterKind::Spooler, printers::kStatusPaperOut, Saude{1}},
      {PrinterKind::Spooler, printers::kStatusCoverOpen, Saude{2}},
  };
  // A new port for each case keeps its call list down to this run alone. The report must carry the
  // status read before printing as Saude, with the after-status left empty.
  for (const auto& c : cases) {
    testing::FakePrinterPort fresh;
    fresh.kinds["p"] = c.kind;
    fresh.status = c.status;
    const TestPrintReport report = print_painel_test_page(fresh, clock, sleeper, "p", "Caixa", "Bar");
    EXPECT_EQ(report, (TestPrintReport{c.health, c.kind, std::nullopt}));
    // Only kind and status are asked; the missing open shows that nothing was printed.
    EXPECT_EQ(fresh.calls, (std::vector<std::string>{"kind p", "status p"}));
  }
  // No sleep happens when nothing is printed.
  EXPECT_TRUE(sleeper.sleeps.empty());
}

TEST_F(TestPrintTest, DashboardTestReadsTheStateAgainAfterAPrintedPage) {
  // Scripted readings are used in order: the first before printing, the second after.
  port.status_script = {printers::kStatusReady,
                        printers::kStatusCoverOpen};  // the cover was opened while printing
  const TestPrintReport report =
      print_painel_test_page(port, clock, sleeper, "127.0.0.1", "Caixa", std::nullopt);
  EXPECT_EQ(report, (TestPrintReport{std::nullopt, PrinterKind::Network, printers::kStatusCoverOpen}));
  // One 700 ms pause comes between sending the page and the second status reading.
  EXPECT_EQ(sleeper.sleeps, std::vector<milliseconds>{milliseconds(700)});
  EXPECT_EQ(port.calls, (std::vector<std::string>{"kind 127.0.0.1", "status 127.0.0.1", "open 127.0.0.1",
                                                  "status 127.0.0.1"}));
  // Unnumbered: no big number, no hint about choosing a station.
  const auto lines = testing::escpos_lines(port.sink->bytes());
  ASSERT_FALSE(lines.empty());
  // With no number, TESTE follows init and the code page directly, with no big-number line.
  EXPECT_EQ(lines[0], "[init][codepage 2][center]TESTE");
  for (const auto& line : lines) EXPECT_EQ(line.find("escolha a praça"), std::string::npos);
}

TEST_F(TestPrintTest, DashboardTestOnOtherKindsAndStates) {
  {
    // A NoStatus reading before printing does not block a network printer; the ready reading
    // afterwards is reported.
    port.status_script = {printers::kStatusNoStatus,
                          printers::kStatusReady};  // a silent printer is still printed on
    EXPECT_EQ(print_painel_test_page(port, clock, sleeper, "127.0.0.1", std::nullopt, std::nullopt),
              (TestPrintReport{std::nullopt, PrinterKind::Network, printers::kStatusReady}));
  }
  {
    testing::FakePrinterPort spooler;
    spooler.kinds["winspool:Cozinha"] = PrinterKind::Spooler;
    spooler.status_script = {printers::kStatusNoStatus, printers::kStatusNoStatus};
    EXPECT_EQ(print_painel_test_page(spooler, clock, sleeper, "winspool:Cozinha", std::nullopt, std::nullopt),
              (TestPrintReport{std::nullopt, PrinterKind::Spooler, printers::kStatusNoStatus}));
    // The sleeper is shared by the whole test, so its one entry is the network wait from the first
    // block; the spooler print added none.
    EXPECT_EQ(sleeper.sleeps.size(), 1u);  // only the network printer waited
    EXPECT_NE(testing::escpos_transcript(spooler.sink->bytes()).find("Endereço: Windows: Cozinha\n"),
              std::string::npos);
  }
  {
    testing::FakePrinterPort usb;
    usb.kinds["usb:04b8:0e15"] = PrinterKind::UsbOrSerial;
    EXPECT_EQ(print_painel_test_page(usb, clock, sleeper, "usb:04b8:0e15", std::nullopt, std::nullopt),
              (TestPrintReport{std::nullopt, PrinterKind::UsbOrSerial, std::nullopt}));
    // A USB or serial printer gets no status query, before or after, so its after-status stays
    // empty.
    EXPECT_EQ(usb.calls, (std::vector<std::string>{"kind usb:04b8:0e15", "open usb:04b8:0e15"}));
  }
}

TEST_F(TestPrintTest, DashboardTestReportsOpenAndSendFailures) {
  testing::FakePrinterPort usb;
  usb.kinds["usb:04b8:0e15"] = PrinterKind::UsbOrSerial;
  // A failed open is reported as NaoAbriu with the open error, and no status is read.
  usb.open_error = "IO error: USB device not found";
  EXPECT_EQ(
      print_painel_test_page(usb, clock, sleeper, "usb:04b8:0e15", std::nullopt, std::nullopt),
      (TestPrintReport{NaoAbriu{"IO error: USB device not found"}, PrinterKind::UsbOrSerial, std::nullopt}));

  // The sink fails a later write. That send failure becomes Erro, and with no page printed there
  // is neither a pause nor a second reading.
  port.sink->fail_write_at = 3;
  EXPECT_EQ(
      print_painel_test_page(port, clock, sleeper, "127.0.0.1", std::nullopt, std::nullopt),
      (TestPrintReport{Erro{"IO error: Broken pipe (os error 32)"}, PrinterKind::Network, std::nullopt}));
  EXPECT_TRUE(sleeper.sleeps.empty());
}

}  // namespace
}  // namespace mesalo::tickets
