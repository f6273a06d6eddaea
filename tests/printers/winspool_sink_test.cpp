/*
 * Checks WinspoolDriver, which keeps writes in memory and sends the buffer at flush as one raw
 * spooler job. A flush opens the printer, starts a document named "Mesalo Impressão" and a page,
 * writes until every byte is taken, then ends the page and document and closes. Each failure is
 * checked for the error text, the spooler calls made and an emptied buffer. FakeSpooler records
 * every call as a string, so each test compares the exact sequence.
 */
#include "printers/winspool_sink.hpp"

#include <gtest/gtest.h>

#include "printers/open_byte_sink.hpp"
#include "support/fake_spooler.hpp"

namespace mesalo::printers {
namespace {

using mesalo::testing::FakeSpooler;
using Calls = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Only the fourth slot, the spooler, is filled, so only winspool targets can be opened.
PrinterDevices spooler_only(winspool::Spooler& spooler) {
  return printers::PrinterDevices{nullptr, nullptr, nullptr, &spooler};
}

TEST(WinspoolDriver, CollectsWritesAndSendsEachFlushAsOneRawJob) {
  FakeSpooler spooler;
  spooler.printers = {"Cozinha"};
  auto sink =
      printers::open_byte_sink(printers::parse_printer_target("winspool:Cozinha"), spooler_only(spooler));
  ASSERT_TRUE(sink) << sink.error();
  // Opening checks the printer and lets it go at once.
  EXPECT_EQ(spooler.calls, (Calls{"open Cozinha", "close"}));

  spooler.calls.clear();
  ASSERT_TRUE((*sink)->write(Bytes{0x1b, 0x40}));
  ASSERT_TRUE((*sink)->write(Bytes{'o', 'i', 0x1d, 0x56, 0x41, 0x00}));
  // Writes only append to the buffer.
  EXPECT_TRUE(spooler.calls.empty());
  ASSERT_TRUE((*sink)->flush());
  // "write 8" is the two writes joined (2 + 6 bytes) and sent in one call.
  EXPECT_EQ(spooler.calls, (Calls{"open Cozinha", "start_doc Mesalo Impressão", "start_page", "write 8",
                                  "end_page", "end_doc", "close"}));
  EXPECT_EQ(spooler.jobs, (std::vector<Bytes>{{0x1b, 0x40, 'o', 'i', 0x1d, 0x56, 0x41, 0x00}}));

  // Nothing buffered: the spooler is not touched.
  spooler.calls.clear();
  // With an empty buffer, flush returns success without opening the printer.
  ASSERT_TRUE((*sink)->flush());
  EXPECT_TRUE(spooler.calls.empty());
}

TEST(WinspoolDriver, ShortWritesAreResumedUntilEveryByteIsWritten) {
  FakeSpooler spooler;
  spooler.printers = {"Bar"};
  // The first call takes 3 of 8 bytes and the second 2 of the remaining 5. The third call, with 3
  // bytes, finishes the job, as the expected calls show.
  spooler.write_answers = {std::size_t{3}, std::size_t{2}};
  WinspoolDriver driver("Bar", spooler);
  ASSERT_TRUE(driver.write(Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_TRUE(driver.flush());
  EXPECT_EQ(spooler.calls, (Calls{"open Bar", "start_doc Mesalo Impressão", "start_page", "write 8",
                                  "write 5", "write 3", "end_page", "end_doc", "close"}));
  EXPECT_EQ(spooler.jobs, (std::vector<Bytes>{{1, 2, 3, 4, 5, 6, 7, 8}}));
  // A successful flush leaves the buffer empty, so the next flush sends only new bytes.
  EXPECT_TRUE(driver.buffer().empty());
}

TEST(WinspoolDriver, FailuresEndTheJobCloseThePrinterAndPrintNothing) {
  struct Case {
    const char* name;
    void (*arrange)(FakeSpooler&);
    std::string error;
    Calls calls;
  };
  // abort_doc follows only once a document was started. It is absent when start_doc fails, and
  // absent when end_doc fails, because end_doc was already called.
  const Case cases[] = {
      {"start doc",
       [](FakeSpooler& s) { s.start_doc_error = "Forbidden"; },
       "StartDocPrinter falhou: Forbidden",
       {"open Q", "start_doc Mesalo Impressão", "close"}},
      {"start page",
       [](FakeSpooler& s) { s.start_page_error = "busy"; },
       "StartPagePrinter falhou: busy",
       {"open Q", "start_doc Mesalo Impressão", "start_page", "abort_doc", "close"}},
      {"zero bytes",
       [](FakeSpooler& s) {
         // Of the 4 bytes, the first call takes 2; the second call is offered the last 2 and takes
         // none, which counts as a failure rather than a retry.
         s.write_answers = {std::size_t{2}, std::size_t{0}};
       },
       "WritePrinter não gravou nenhum byte",
       {"open Q", "start_doc Mesalo Impressão", "start_page", "write 4", "write 2", "end_page", "abort_doc",
        "close"}},
      {"write error",
       [](FakeSpooler& s) { s.write_answers = {std::string("Broken pipe")}; },
       "WritePrinter falhou: Broken pipe",
       {"open Q", "start_doc Mesalo Impressão", "start_page", "write 4", "end_page", "abort_doc", "close"}},
      {"end doc",
       [](FakeSpooler& s) { s.end_doc_error = "job rejected"; },
       "EndDocPrinter falhou: job rejected",
       {"open Q", "start_doc Mesalo Impressão", "start_page", "write 4", "end_page", "end_doc", "close"}},
  };
  for (const Case& c : cases) {
    FakeSpooler spooler;
    spooler.printers = {"Q"};
    c.arrange(spooler);
    WinspoolDriver driver("Q", spooler);
    ASSERT_TRUE(driver.write(Bytes{9, 9, 9, 9}));
    auto flushed = driver.flush();
    ASSERT_FALSE(flushed) << c.name;
    EXPECT_EQ(flushed.error(), c.error) << c.name;
    EXPECT_EQ(spooler.calls, c.calls) << c.name;
    // A failed flush records no job in any case.
    EXPECT_TRUE(spooler.jobs.empty()) << c.name;
    // The buffer is dropped even on failure, so the same bytes are not sent again by a later
    // flush.
    EXPECT_TRUE(driver.buffer().empty()) << c.name;
  }
}

TEST(WinspoolDriver, APrinterThatCannotBeOpenedFailsWithItsNameAndTheSpoolersText) {
  FakeSpooler spooler;
  // The fake has no printers, so opening fails.
  auto sink = printers::open_byte_sink(printers::WinspoolTarget{"Caixa 2"}, spooler_only(spooler));
  ASSERT_FALSE(sink);
  EXPECT_EQ(
      sink.error(),
      "IO error: não foi possível abrir a impressora \"Caixa 2\": The printer or class does not exist.");
  // A printer that never opened is not closed.
  EXPECT_EQ(spooler.calls, (Calls{"open Caixa 2"}));

  // A printer that disappears between opening the driver and the print fails at the flush.
  spooler.printers = {"Caixa 2"};
  // Constructing the driver directly does not touch the spooler; the missing printer only shows at
  // flush. That error lacks the "IO error: " prefix, which open_byte_sink adds.
  WinspoolDriver driver("Caixa 2", spooler);
  ASSERT_TRUE(driver.write(Bytes{1}));
  spooler.open_error = "Access denied";
  auto flushed = driver.flush();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error(), "não foi possível abrir a impressora \"Caixa 2\": Access denied");
  EXPECT_TRUE(spooler.jobs.empty());
}

}  // namespace
}  // namespace mesalo::printers
