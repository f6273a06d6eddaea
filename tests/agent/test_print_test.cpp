/*
 * Exercises printing a test page to a fake network printer and then stamping that printer's row
 * with last_printed_at "now". The fixture pairs the computer and inserts a printer row whose
 * address is the fake printer's, so the page and the stamp concern the same printer. The page must
 * go out before any backend request is made. Once the page is out, a missing printer id, a missing
 * pairing or a backend failure does not turn the result into an error.
 */
#include "agent/test_print.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "print_bridge/signals.hpp"
#include "state/local_files.hpp"
#include "support/fake_backend/fake_backend.hpp"
#include "support/fake_printer.hpp"
#include "support/scoped_app_data_dir.hpp"

namespace mesalo::agent {
namespace {

using fake::FakeBackend;
using fake::Fault;
using ::testing::HasSubstr;

class TestPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    print_bridge::reset_signals_for_tests();
    ASSERT_TRUE(state::save_pairing(computer.email, computer.token).has_value());
    printer_id = backend
                     .insert("printers", {{"tenant_id", tenant},
                                          {"computer_id", computer.computer_id},
                                          {"name", "Caixa"},
                                          {"connection", "network"},
                                          {"address", printer.address()}})["id"]
                     .get<std::string>();
  }

  FakeBackend backend;
  ServiceSettings settings = backend.settings();
  std::string tenant = backend.add_tenant("Cantina Boa");
  fake::PairedComputer computer = backend.add_computer(tenant);
  testing::ScopedAppDataDir data_dir;
  testing::FakePrinter printer;
  std::string printer_id;
};

TEST_F(TestPrint, PrintsThePageThenStampsThePrintersRow) {
  // print_test answers JSON null, and the page received by the printer holds the printer's name.
  auto answer = print_test(settings, {printer.address(), printer_id, "Caixa", "Bar", 3});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, json::Json(nullptr));
  auto jobs = printer.wait_for_jobs(1, std::chrono::seconds(5));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_THAT(std::string(jobs[0].begin(), jobs[0].end()), HasSubstr("Caixa"));

  auto stamps = backend.requests("/rest/v1/printers");
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_EQ(stamps[0].method, "PATCH");
  EXPECT_EQ(stamps[0].query, "id=eq." + printer_id);
  EXPECT_EQ(stamps[0].body, R"({"last_printed_at":"now"})");
  // The stamp carries exactly these headers, in this order.
  EXPECT_EQ(stamps[0].header_names(), (std::vector<std::string>{"Host", "Accept", "apikey", "Authorization",
                                                                "Content-Type", "Content-Length"}));
  EXPECT_TRUE((*backend.row("printers", printer_id))["last_printed_at"].is_string());
  // A test page leaves the LAST_PRINT_AT signal at zero.
  EXPECT_EQ(print_bridge::LAST_PRINT_AT.load(), 0u);
}

TEST_F(TestPrint, APrinterThatDoesNotAnswerFailsAndNothingIsSent) {
  // unused_port gives a local port nothing listens on, so the connection to the printer fails.
  std::string nowhere = fmt::format("127.0.0.1:{}", testing::FakePrinter::unused_port());
  auto answer = print_test(settings, {nowhere, printer_id, "Caixa", std::nullopt, 1});
  ASSERT_FALSE(answer.has_value());
  EXPECT_FALSE(answer.error().empty());
  // The failure comes from the printer, before the backend is contacted at all.
  EXPECT_TRUE(backend.journal().empty());
}

TEST_F(TestPrint, NoStampWithoutPrinterIdOrPairing) {
  // Without a printer id there is nothing to stamp, and without the pairing there is no sign-in;
  // both pages still print, as the two jobs show.
  EXPECT_TRUE(print_test_and_mark(settings, {printer.address()}).has_value());
  std::filesystem::remove(data_dir.path() / "pairing.json");
  EXPECT_TRUE(print_test_and_mark(settings, {printer.address(), printer_id}).has_value());
  EXPECT_TRUE(backend.journal().empty());
  EXPECT_EQ(printer.wait_for_jobs(2, std::chrono::seconds(5)).size(), 2u);
}

TEST_F(TestPrint, BackendTroubleAfterThePageIsNotAFailure) {
  // A page printer that always succeeds, so only the backend part varies.
  TestPagePrinter printed = [](auto, auto&, auto&, auto) -> std::expected<void, std::string> { return {}; };
  // A failing sign-in means no PATCH is tried, yet the result is still a success.
  backend.inject({.path = "/auth/v1/token"}, Fault::server_error(503));
  EXPECT_TRUE(print_test_and_mark(settings, {"x", printer_id}, printed).has_value());
  EXPECT_TRUE(backend.requests("/rest/v1/printers").empty());

  backend.inject({.path = "/rest/v1/printers"}, Fault::close_connection());
  EXPECT_TRUE(print_test_and_mark(settings, {"x", printer_id}, printed).has_value());

  // A row that no longer exists: the update matches nothing.
  EXPECT_TRUE(
      print_test_and_mark(settings, {"x", "00000000-0000-0000-0000-000000000000"}, printed).has_value());
}

}  // namespace
}  // namespace mesalo::agent
