// The spooler layer against a real CUPS scheduler started by the test, whose raw queues send
// their jobs to the fake printer.
#include "winspool/cups_spooler.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "printers/open_byte_sink.hpp"
#include "printers/winspool_listing.hpp"
#include "printers/winspool_status.hpp"
#include "support/cupsd.hpp"
#include "support/fake_printer.hpp"
#include "support/scoped_log_file.hpp"

namespace mesalo::winspool {
namespace {

using mesalo::testing::Cupsd;
using mesalo::testing::FakePrinter;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Each test starts its own scheduler. The spooler reaches it only through the socket path that
// Cupsd reports.
class CupsSpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Cupsd::start();
    ASSERT_TRUE(started) << started.error();
    cupsd = std::move(*started);
    spooler = std::make_unique<CupsSpooler>(cupsd->socket_path());
  }

  void add_queue(const std::string& name) {
    auto added = cupsd->add_raw_queue(name, fmt::format("socket://127.0.0.1:{}", printer.port()));
    ASSERT_TRUE(added) << added.error();
  }

  printers::PrinterDevices devices() {
    // Only the fourth slot, the spooler, is set. The other three device slots are null.
    return printers::PrinterDevices{nullptr, nullptr, nullptr, spooler.get()};
  }

  // Members are destroyed in reverse order, so the spooler goes first, then the scheduler, and the
  // fake printer outlives both.
  FakePrinter printer;
  std::unique_ptr<Cupsd> cupsd;
  std::unique_ptr<CupsSpooler> spooler;
};

TEST_F(CupsSpoolerTest, EachFlushReachesThePrinterAsOneJobWithTheExactBytes) {
  add_queue("Cozinha");
  auto sink = printers::open_byte_sink(printers::parse_printer_target("winspool:Cozinha"), devices());
  ASSERT_TRUE(sink) << sink.error();

  Bytes init{0x1b, 0x40, 0x1b, 0x74, 0x02};
  // The bytes include 0x00, 0xFF and values above ASCII, so any text conversion on the way would
  // show up as a mismatch.
  Bytes text{'P', 0x87, 0xC6, 'o', 0x00, 0xFF, 0x0A, 0x1b, 0x64, 0x01};
  Bytes cut{0x1d, 0x56, 0x41, 0x00};
  ASSERT_TRUE((*sink)->write(init));
  ASSERT_TRUE((*sink)->write(text));
  ASSERT_TRUE((*sink)->write(cut));
  ASSERT_TRUE((*sink)->flush());

  Bytes second{'2', 0x1d, 0x56, 0x41, 0x00};
  ASSERT_TRUE((*sink)->write(second));
  ASSERT_TRUE((*sink)->flush());

  Bytes first;
  // Three writes followed by one flush must arrive as a single job holding their concatenation,
  // and the second flush as a separate job.
  for (const Bytes* part : {&init, &text, &cut}) first.insert(first.end(), part->begin(), part->end());
  auto jobs = printer.wait_for_jobs(2, 30s);
  // On a mismatch the scheduler's error log is printed, since a lost job is usually explained
  // there.
  EXPECT_EQ(jobs, (std::vector<Bytes>{first, second})) << cupsd->error_log();
}

TEST_F(CupsSpoolerTest, AQueueThatDoesNotExistFailsAtOpen) {
  add_queue("Cozinha");
  // An unknown queue, a path-like name, a name with a space and '#', and an empty name each fail
  // when opened, with the scheduler's own reason quoted.
  for (std::string name : {"Bar", "Cozinha/../Cozinha", "Cozinha #2", ""}) {
    auto sink = printers::open_byte_sink(printers::WinspoolTarget{name}, devices());
    ASSERT_FALSE(sink) << name;
    EXPECT_EQ(sink.error(), fmt::format("IO error: não foi possível abrir a impressora \"{}\": "
                                        "The printer or class does not exist.",
                                        name));
  }
  // A queue that cannot be opened has status 4, the same value as when no status can be read.
  EXPECT_EQ(printers::probe_winspool_status("Bar", *spooler), 4);
}

TEST_F(CupsSpoolerTest, AQueueRefusingJobsFailsTheFlushAndPrintsNothing) {
  add_queue("Cozinha");
  auto sink = printers::open_byte_sink(printers::WinspoolTarget{"Cozinha"}, devices());
  ASSERT_TRUE(sink) << sink.error();
  // Jobs are refused only after the sink has opened, so open succeeds and the failure has to come
  // from the flush.
  auto rejected = cupsd->reject_jobs("Cozinha");
  ASSERT_TRUE(rejected) << rejected.error();

  ASSERT_TRUE((*sink)->write(Bytes{'x', 0x1d, 0x56, 0x41, 0x00}));
  auto flushed = (*sink)->flush();
  ASSERT_FALSE(flushed);
  EXPECT_TRUE(flushed.error().starts_with("StartDocPrinter falhou: ")) << flushed.error();
  // No connection reaches the fake printer within 500 ms, so nothing was sent.
  EXPECT_FALSE(printer.wait_for_connections(1, std::chrono::milliseconds(500)));
}

TEST_F(CupsSpoolerTest, ListsTheSchedulersQueuesWithoutVirtualOnes) {
  // With no queues the listing is empty and erro is null.
  EXPECT_EQ(json::dump(printers::to_json(printers::list_windows_entries(*spooler))),
            R"j({"dispositivos":[],"erro":null})j");
  add_queue("Cozinha");
  add_queue("Bar");
  add_queue("Impressora_FAX");
  // Impressora_FAX does not appear, and Bar is listed before Cozinha even though it was added
  // after it.
  EXPECT_EQ(json::dump(printers::to_json(printers::list_windows_entries(*spooler))),
            R"j({"dispositivos":[{"target":"winspool:Bar","label":"Bar"},)j"
            R"j({"target":"winspool:Cozinha","label":"Cozinha"}],"erro":null})j");
}

TEST_F(CupsSpoolerTest, StatusOfIdleAndStoppedQueuesIsReady) {
  add_queue("Cozinha");
  EXPECT_EQ(printers::probe_winspool_status("Cozinha", *spooler), 0);

  auto stopped = cupsd->disable_queue("Cozinha");
  ASSERT_TRUE(stopped) << stopped.error();
  auto printer_handle = spooler->open("Cozinha");
  ASSERT_TRUE(printer_handle) << printer_handle.error();
  auto bits = (*printer_handle)->status_word();
  ASSERT_TRUE(bits) << bits.error();
  // A disabled queue reports kPaused, yet the probe still answers 0 because it reads only the door
  // and paper bits.
  EXPECT_NE(*bits & status_bits::kPaused, 0u);
  EXPECT_EQ(printers::probe_winspool_status("Cozinha", *spooler), 0);
}

// People read why in Portuguese; the scheduler's own text is kept in the log.
void expect_scheduler_down(CupsSpooler& spooler, const mesalo::testing::ScopedLogFile& log) {
  // Expects an empty listing with a Portuguese reason, exactly one log line carrying the English
  // scheduler text, and status 4.
  printers::DeviceListing listing = printers::list_windows_entries(spooler);
  EXPECT_TRUE(listing.dispositivos.empty());
  EXPECT_EQ(listing.erro, "EnumPrinters falhou: o serviço de impressão não está rodando");
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_TRUE(
      log.messages()[0].starts_with("ERRO [spooler] printer list failed: cannot reach the print server "))
      << log.messages()[0];
  EXPECT_EQ(printers::probe_winspool_status("Cozinha", spooler), 4);
}

TEST_F(CupsSpoolerTest, AStoppedSchedulerIsReportedInPortugueseWithCupsTextInTheLog) {
  add_queue("Cozinha");
  ASSERT_EQ(printers::list_windows_entries(*spooler).erro, std::nullopt);
  // Stops the scheduler. The log is opened after this, so only messages from the failed calls are
  // counted.
  cupsd.reset();
  mesalo::testing::ScopedLogFile log;
  expect_scheduler_down(*spooler, log);
}

TEST(CupsSpoolerUnreachable, ListingAndStatusReportTheMissingScheduler) {
  mesalo::testing::TempDir dir;
  // The socket path is in an empty temporary directory, so nothing ever listened on it.
  CupsSpooler spooler((dir.path() / "nobody.sock").string());
  mesalo::testing::ScopedLogFile log;
  expect_scheduler_down(spooler, log);
}

}  // namespace
}  // namespace mesalo::winspool
