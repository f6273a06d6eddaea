/*
 * Checks that the status and model queries give the same answers when run as jobs on a Runtime,
 * and that query_target_status asks only network and spooler targets. Each test first clears the
 * process-wide no-status set. Otherwise a host and port marked there by an earlier test would
 * answer 4 without a real query.
 */
#include "printer_health/query_jobs.hpp"

#include <gtest/gtest.h>

#include "printer_health/status_query.hpp"
#include "printer_health/target_status.hpp"
#include "support/fake_printer.hpp"
#include "support/fake_spooler.hpp"
#include "support/scripted_resolver.hpp"

namespace mesalo::printer_health {
namespace {

using mesalo::testing::FakePrinter;

TEST(QueryJobs, RunTheQueriesOnTheBlockingPool) {
  reset_no_status_set();
  Runtime runtime(2, 2);
  FakePrinter printer;
  printer.set_status_reply(2, 0x32);
  // run_status_query_job returns an expected value. The printer's 0x32 reply to the offline-cause
  // request reads as 1, the same as a direct query gives.
  auto status = run_status_query_job(runtime, printer.host(), printer.port());
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 1);

  printer.set_model_reply(std::vector<std::uint8_t>{'_', 'R', 'P', '-', '8', '0', 0});
  auto dialer = testing::ScriptedResolver::to_loopback_port(printer.port());
  // The job asks the dialer to resolve the given host with port 9100, not the fake printer's port.
  // The ScriptedResolver then points the connection at the printer and records that single lookup
  // in resolved.
  auto model = run_model_query_job(runtime, "127.0.0.1", dialer);
  ASSERT_TRUE(model) << model.error();
  EXPECT_EQ(*model, std::optional<std::string>("RP-80"));
  ASSERT_EQ(dialer.resolved.size(), 1u);
  EXPECT_EQ(dialer.resolved[0], std::make_pair(std::string("127.0.0.1"), std::uint16_t{9100}));
}

TEST(TargetStatus, AsksNetworkAndSpoolerPrintersOnly) {
  reset_no_status_set();
  FakePrinter printer;
  printer.set_status_reply(2, 0x16);
  testing::FakeSpooler spooler;
  spooler.printers = {"Cozinha"};
  spooler.status["Cozinha"] = winspool::status_bits::kPaperOut;
  // Only a dialer and a spooler are supplied; the two middle slots are null.
  printers::PrinterDevices devices{&printers::system_dialer(), nullptr, nullptr, &spooler};

  // The network target gets a live status query, where 0x16 reads as 2. The spooler target's
  // kPaperOut bit reads as 1.
  EXPECT_EQ(query_target_status(printers::parse_printer_target(printer.address()), devices),
            printers::StatusCode{2});
  EXPECT_EQ(query_target_status(printers::parse_printer_target("winspool:Cozinha"), devices),
            printers::StatusCode{1});
  EXPECT_EQ(query_target_status(printers::parse_printer_target("usb:04b8:0e15"), devices), std::nullopt);
  EXPECT_EQ(query_target_status(printers::parse_printer_target("serial:/dev/ttyS0"), devices), std::nullopt);
}

}  // namespace
}  // namespace mesalo::printer_health
