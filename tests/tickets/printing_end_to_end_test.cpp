// Every paper through the real printer layers: network printers are the fake ESC/POS printer on
// loopback, spooler and USB printers the in-memory spooler and USB layer.
#include <gtest/gtest.h>

#include "printer_health/status_query.hpp"
#include "printers/network_dialer.hpp"
#include "support/escpos_transcript.hpp"
#include "support/fake_printer.hpp"
#include "support/fake_spooler.hpp"
#include "support/fake_usb.hpp"
#include "support/golden_file.hpp"
#include "support/manual_clock.hpp"
#include "support/recording_sleeper.hpp"
#include "tickets/bill.hpp"
#include "tickets/bill_fixtures.hpp"
#include "tickets/kitchen_item_fixtures.hpp"
#include "tickets/kitchen_ticket.hpp"
#include "tickets/paper_delivery.hpp"
#include "tickets/sample_ticket.hpp"
#include "tickets/test_print.hpp"

namespace mesalo::tickets {
namespace {

using namespace std::chrono_literals;
using testing::FakePrinter;

constexpr std::uint8_t kCoverOpenReply = 0x16;  // DLE EOT 2: bit 2 set
constexpr std::uint8_t kPaperEndReply = 0x72;   // DLE EOT 4: bits 5 and 6 set

struct EndToEndTest : ::testing::Test {
  FakePrinter printer;
  testing::FakeSpooler spooler;
  testing::FakeUsb usb;
  // The port sends network addresses through the system dialer to the fake printer, and USB and
  // spooler addresses to the in-memory fakes; one device slot is left null.
  DevicePrinterPort port{printers::PrinterDevices{&printers::system_dialer(), &usb, nullptr, &spooler}};
  testing::ManualClock clock = testing::ManualClock::at_unix_seconds(1741194420);  // 14:07 local
  testing::RecordingSleeper sleeper;

  // The printer_health set is reset before and after each test, so a test never starts with state
  // left by another.
  void SetUp() override { printer_health::reset_no_status_set(); }
  void TearDown() override { printer_health::reset_no_status_set(); }

  // The one job the printer received, as a transcript.
  std::string printed_job() {
    // The wait lasts up to 5 s for one job. An empty result becomes an empty string, so the
    // comparison fails with a readable diff instead of calling front() on nothing.
    const auto jobs = printer.wait_for_jobs(1, 5s);
    EXPECT_EQ(jobs.size(), 1u);
    return jobs.empty() ? std::string{} : testing::escpos_transcript(jobs.front());
  }

  KitchenTicket worked_example() {
    // Builds the station tickets for the fixture items at 32 columns, all addressed to the fake
    // printer, and relies on getting at least one.
    return build_praca_tickets(fixtures::worked_example_items(32, printer.address())).front();
  }
};

TEST_F(EndToEndTest, KitchenTicketArrivesAsComposed) {
  const KitchenTicket ticket = worked_example();
  ASSERT_TRUE(print_kitchen_ticket(port, clock, ticket, ticket.items, std::nullopt));
  EXPECT_EQ(printed_job(), testing::read_test_file("tickets/golden/kitchen_worked_example.txt"));
  EXPECT_EQ(printer.connection_count(), 2u);  // the status query, then the ticket
}

TEST_F(EndToEndTest, BillArrivesAsComposed) {
  ASSERT_TRUE(print_recibo(port, printer.address(), fixtures::full_bill()));
  EXPECT_EQ(printed_job(), testing::read_test_file("tickets/golden/bill_full.txt"));
}

TEST_F(EndToEndTest, SampleTicketArrivesAsComposed) {
  ASSERT_TRUE(print_example_ticket(port, clock, printer.address(), "Cozinha", 48));
  EXPECT_EQ(printed_job(), testing::read_test_file("tickets/golden/sample_ticket_48.txt"));
}

TEST_F(EndToEndTest, WindowTestPageArrivesWithTheAddressAndDate) {
  ASSERT_TRUE(print_test_page_to_target(port, clock, printer.address(), "Caixa", "Bar", 3));
  const std::string job = printed_job();
  // The page number is printed bold at 6x6 on a line of its own.
  EXPECT_NE(job.find("[bold][size 6x6]3\n"), std::string::npos) << job;
  // The address line comes straight before the date, which is taken from the manual clock.
  EXPECT_NE(job.find("\nEndereço: " + printer.address() + "\n05/03/2025 14:07\n"), std::string::npos) << job;
}

TEST_F(EndToEndTest, PaperOutAndCoverOpenStopEveryPaperBeforeItIsSent) {
  const KitchenTicket ticket = worked_example();
  const std::string address = printer.address();
  const std::vector<std::function<PrintResult()>> papers = {
      [&] { return print_kitchen_ticket(port, clock, ticket, ticket.items, std::nullopt); },
      [&] { return print_recibo(port, address, fixtures::full_bill()); },
      [&] { return print_test_page_to_target(port, clock, address, "Caixa", "Bar", 1); },
      [&] { return print_example_ticket(port, clock, address, "Bar", 48); },
  };
  // Each paper is tried twice, first with paper out on status query 4 and then with the cover open
  // on query 2. Each fault is reset to ready afterwards, so every call sees only one fault.
  for (const auto& paper : papers) {
    printer.set_status_reply(4, kPaperEndReply);
    EXPECT_EQ(paper().error(), "A impressora está sem papel");
    printer.set_status_reply(4, FakePrinter::kReadyReply);
    printer.set_status_reply(2, kCoverOpenReply);
    EXPECT_EQ(paper().error(), "A tampa da impressora está aberta");
    printer.set_status_reply(2, FakePrinter::kReadyReply);
  }
  // Four papers times two faults give 8 connections, one status query each, and no job connection
  // follows any of them.
  EXPECT_EQ(printer.connection_count(), 8u);  // status queries only
  EXPECT_TRUE(printer.jobs().empty());
}

TEST_F(EndToEndTest, UnreachablePrinterFailsWithTheConnectionError) {
  auto ticket = worked_example();
  // The address points at a loopback port with nothing listening, so the open fails.
  ticket.address = "127.0.0.1:" + std::to_string(FakePrinter::unused_port());
  const auto result = print_kitchen_ticket(port, clock, ticket, ticket.items, std::nullopt);
  ASSERT_FALSE(result);
  // The dialer's error passes through with its "IO error: " prefix; only the prefix is checked,
  // since the OS text may differ.
  EXPECT_TRUE(result.error().starts_with("IO error: ")) << result.error();
}

TEST_F(EndToEndTest, DashboardTestReportsTheStateBeforeAndAfterPrinting) {
  TestPrintReport report = print_painel_test_page(port, clock, sleeper, printer.address(), "Caixa", "Bar");
  // Ready before printing leaves no health entry; the status read after printing is ready.
  EXPECT_EQ(report, (TestPrintReport{std::nullopt, PrinterKind::Network, printers::kStatusReady}));
  EXPECT_EQ(printer.wait_for_jobs(1, 5s).size(), 1u);

  // The cover is opened while the page comes out.
  sleeper.meanwhile = [&] { printer.set_status_reply(2, kCoverOpenReply); };
  report = print_painel_test_page(port, clock, sleeper, printer.address(), "Caixa", "Bar");
  // The page was already sent, so only the after-status changes; this waits for a second job.
  EXPECT_EQ(report, (TestPrintReport{std::nullopt, PrinterKind::Network, printers::kStatusCoverOpen}));
  EXPECT_EQ(printer.wait_for_jobs(2, 5s).size(), 2u);

  // Now it starts open: nothing is printed.
  report = print_painel_test_page(port, clock, sleeper, printer.address(), "Caixa", "Bar");
  // The hook has left the cover open, so the status read before printing stops the call: no
  // after-status and no third job.
  EXPECT_EQ(report, (TestPrintReport{Saude{printers::kStatusCoverOpen}, PrinterKind::Network, std::nullopt}));
  EXPECT_EQ(printer.jobs().size(), 2u);
}

TEST_F(EndToEndTest, DashboardTestOnASwitchedOffPrinterNeverConnectsToPrint) {
  const std::string address = "127.0.0.1:" + std::to_string(FakePrinter::unused_port());
  // An unreachable status is reported before any print connection is made, so the after-status is
  // empty.
  EXPECT_EQ(print_painel_test_page(port, clock, sleeper, address, std::nullopt, std::nullopt),
            (TestPrintReport{Saude{printers::kStatusUnreachable}, PrinterKind::Network, std::nullopt}));
}

TEST_F(EndToEndTest, SpoolerPrinters) {
  spooler.printers = {"Cozinha 2"};
  // Door-open and paper-out are both set, and the cover-open message is the one returned.
  spooler.status["Cozinha 2"] = winspool::status_bits::kDoorOpen | winspool::status_bits::kPaperOut;
  const KitchenTicket ticket = [&] {
    auto t = worked_example();
    t.address = "winspool:Cozinha 2";
    return t;
  }();
  EXPECT_EQ(print_kitchen_ticket(port, clock, ticket, ticket.items, std::nullopt).error(),
            "A tampa da impressora está aberta");
  // The refused ticket never reached the spooler.
  EXPECT_TRUE(spooler.jobs.empty());

  // With the status cleared the same ticket prints, and its raw bytes match the same golden file
  // as the network print.
  spooler.status["Cozinha 2"] = 0;
  ASSERT_TRUE(print_kitchen_ticket(port, clock, ticket, ticket.items, std::nullopt));
  ASSERT_EQ(spooler.jobs.size(), 1u);  // one raw job holding the whole ticket
  EXPECT_EQ(testing::escpos_transcript(spooler.jobs[0]),
            testing::read_test_file("tickets/golden/kitchen_worked_example.txt"));

  spooler.status_error = "status unavailable";  // not asked before, 4 after
  // With status reading failing, the spooler is still printed to, and the after-status is reported
  // as NoStatus.
  EXPECT_EQ(print_painel_test_page(port, clock, sleeper, "winspool:Cozinha 2", std::nullopt, std::nullopt),
            (TestPrintReport{std::nullopt, PrinterKind::Spooler, printers::kStatusNoStatus}));
  ASSERT_EQ(spooler.jobs.size(), 2u);
  // A spooler address is shown on the page as "Windows: " plus the printer name.
  EXPECT_NE(testing::escpos_transcript(spooler.jobs[1]).find("Endereço: Windows: Cozinha 2\n"),
            std::string::npos);
  // No pause was taken for the spooler printer.
  EXPECT_TRUE(sleeper.sleeps.empty());
}

TEST_F(EndToEndTest, UsbPrinters) {
  EXPECT_EQ(
      print_painel_test_page(port, clock, sleeper, "usb:04b8:0e15", std::nullopt, std::nullopt),
      (TestPrintReport{NaoAbriu{"IO error: USB device not found"}, PrinterKind::UsbOrSerial, std::nullopt}));

  usb.devices = {testing::printer_device(0x04b8, 0x0e15)};
  // Once the device with this vendor and product id is present the page prints. USB gets no status
  // reads, so both the health and after-status fields are empty.
  EXPECT_EQ(print_painel_test_page(port, clock, sleeper, "usb:04b8:0e15", std::nullopt, std::nullopt),
            (TestPrintReport{std::nullopt, PrinterKind::UsbOrSerial, std::nullopt}));
  std::vector<std::uint8_t> sent;
  // A job may be sent in several transfers, so all of them are joined before the transcript is
  // made.
  for (const auto& transfer : usb.transfers)
    sent.insert(sent.end(), transfer.bytes.begin(), transfer.bytes.end());
  EXPECT_NE(testing::escpos_transcript(sent).find("Endereço: usb:04b8:0e15\n"), std::string::npos);
}

// The forms without collaborators reach the same printer through the system's own layers.
TEST_F(EndToEndTest, SystemPrintersReachTheFakePrinterToo) {
  // These overloads build their own collaborators, so this exercises the system dialer with the
  // real clock.
  ASSERT_TRUE(print_recibo(printer.address(), fixtures::full_bill()));
  EXPECT_EQ(printed_job(), testing::read_test_file("tickets/golden/bill_full.txt"));
  const KitchenTicket ticket = worked_example();
  EXPECT_TRUE(print_kitchen_ticket(ticket, ticket.items, std::nullopt));
  EXPECT_TRUE(print_example_ticket(printer.address(), "Bar", 48));
  EXPECT_TRUE(print_test_page_to_target(printer.address(), "Caixa", "Bar", 1));
  EXPECT_EQ(print_painel_test_page(printer.address(), "Caixa", "Bar"),
            (TestPrintReport{std::nullopt, PrinterKind::Network, printers::kStatusReady}));
  // The job is started and joined; the report must be present and show ready.
  const auto report = run_painel_test_job(printer.address(), "Caixa", "Bar").join();
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, (TestPrintReport{std::nullopt, PrinterKind::Network, printers::kStatusReady}));
  // Six jobs in all: bill, kitchen ticket, sample ticket, test page and two dashboard pages.
  EXPECT_EQ(printer.wait_for_jobs(6, 10s).size(), 6u);
}

TEST_F(EndToEndTest, DashboardTestRunsOnTheBlockingPool) {
  Runtime runtime(2, 2);
  // The job is handed to a Runtime built here with the fixture's port, clock and sleeper. join()
  // waits for it and gives an empty result if no report came back.
  const auto handle =
      run_painel_test_job(runtime, port, clock, sleeper, printer.address(), "Caixa", std::nullopt);
  const auto report = handle.join();
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, (TestPrintReport{std::nullopt, PrinterKind::Network, printers::kStatusReady}));
}

}  // namespace
}  // namespace mesalo::tickets
