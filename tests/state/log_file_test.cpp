/*
 * Tests the process-wide text log: how Unix seconds become UTC time stamps, how each message
 * becomes exactly one time-stamped line, when the file is set up, rotated or dropped, and how
 * log_info and log_error split output between the console and the file. Most tests point the log
 * at a fresh file through ScopedLogFile and drive time with ManualClock, so each expected line is
 * known to the second. Tests that work without ScopedLogFile call reset_log_file_for_tests,
 * because the log target is shared by the whole process and would otherwise leak from earlier
 * tests.
 */
#include "state/log_file.hpp"

#include <sys/stat.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "state/log.hpp"
#include "support/file_contents.hpp"
#include "support/manual_clock.hpp"
#include "support/scoped_log_file.hpp"
#include "support/temp_dir.hpp"

namespace mesalo::state {
namespace {

using ::testing::ElementsAre;
using testing::ManualClock;
using testing::read_file;
using testing::ScopedLogFile;
using testing::TempDir;
using testing::write_file;

namespace fs = std::filesystem;

// Fills the file with `size` copies of 'x', so a rotation test can put the log exactly at the
// limit, or one byte past it, without caring what it holds.
void write_file_of_size(const fs::path& path, std::uintmax_t size) {
  write_file(path, std::string(size, 'x'));
}

// The cases cover the first day's boundary, each Gregorian leap rule (every 4 years, not every
// 100, again every 400) and a year past four digits. For example 86,399 is 24 × 3,600 − 1, the
// last second of day one, and 951,868,800 − 951,782,400 = 86,400, exactly one day after the leap
// day of a year divisible by 400.
TEST(LogTimeStamp, ConvertsUnixSecondsToUtcCalendar) {
  struct Case {
    std::uint64_t seconds;
    const char* expected;
  };
  const Case cases[] = {
      {0, "1970-01-01 00:00:00Z"},
      {86'399, "1970-01-01 23:59:59Z"},
      {1'741'089'909, "2025-03-04 12:05:09Z"},
      {1'709'210'096, "2024-02-29 12:34:56Z"},  // 29 February of a leap year
      {1'704'067'199, "2023-12-31 23:59:59Z"},  // 31 December, last second of the year
      {1'735'689'599, "2024-12-31 23:59:59Z"},  // 31 December of a leap year (day 366)
      {951'782'400, "2000-02-29 00:00:00Z"},    // 2000 is a leap year (divisible by 400)
      {951'868'800, "2000-03-01 00:00:00Z"},
      {4'107'542'399, "2100-02-28 23:59:59Z"},  // 2100 is not: the next second is 1 March
      {4'107'542'400, "2100-03-01 00:00:00Z"},
      {253'402'300'799, "9999-12-31 23:59:59Z"},
      {253'402'300'800, "10000-01-01 00:00:00Z"},  // five-digit years are written in full
  };
  for (const Case& c : cases) {
    // Streaming the seconds makes a failing case name itself in the output.
    EXPECT_EQ(format_log_timestamp(c.seconds), c.expected) << c.seconds;
  }
}

// Advancing 1,999 ms moves the clock from …909 s to …910.999 s, and the second line shows :10, so
// fractions are cut off rather than rounded. Non-ASCII UTF-8 in the message passes through
// unchanged, and each line ends in a lone LF with no CR.
TEST(LogFile, AppendsTimeStampedLinesWithLineFeedsOnly) {
  ScopedLogFile log;
  ManualClock clock = ManualClock::at_unix_seconds(1'741'089'909);
  append_log_line("[app] Mesalo Impressão 0.2.7 iniciada", clock);
  clock.advance(std::chrono::milliseconds(1'999));  // fractions are dropped
  append_log_line("[painel] linha um", clock);
  EXPECT_EQ(read_file(log.file()),
            "2025-03-04 12:05:09Z [app] Mesalo Impressão 0.2.7 iniciada\n"
            "2025-03-04 12:05:10Z [painel] linha um\n");
}

// Each character that could break or disguise a line is replaced by one space per character, not
// per byte. So "\r\n" gives two spaces, while the two-byte C1 characters and the three-byte line
// and paragraph separators each give one. In an escape sequence only ESC and BEL are replaced and
// the rest stays as text. Bytes that are not a valid encoding of those characters, such as a bare
// "\xff\x85", and visible Unicode such as a no-break space, are kept as they are.
TEST(LogFile, EveryMessageStaysOneLine) {
  struct Case {
    const char* what;
    std::string message;
    std::string written;
  };
  const Case cases[] = {
      {"line feed forging a line",
       "[painel] registro do chamado A-1\n2099-01-01 00:00:00Z [print-bridge] linha forjada",
       "[painel] registro do chamado A-1 2099-01-01 00:00:00Z [print-bridge] linha forjada"},
      {"carriage return", "a\rb\r\nc", "a b  c"},
      {"NUL", std::string("a\0b", 3), "a b"},
      {"escape sequence",
       "\x1b[2J\x1b]0;t\x07"
       "fim",
       " [2J ]0;t fim"},
      {"tab and other C0", "a\tb\x01\x1f", "a b  "},
      {"DEL", "a\x7f", "a "},
      {"C1 next line and CSI", "a\u0085b\u009bc", "a b c"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a b c"},
      {"text that only looks alike", "ação · 1\u00a0€ \xff\x85", "ação · 1\u00a0€ \xff\x85"},
  };
  for (const auto& c : cases) {
    // A fresh log for each case keeps the file down to the single line under test.
    ScopedLogFile log;
    ManualClock clock = ManualClock::at_unix_seconds(1'741'089'909);
    append_log_line(c.message, clock);
    EXPECT_EQ(read_file(log.file()), "2025-03-04 12:05:09Z " + c.written + "\n") << c.what;
  }
  // The error prefix and the console are untouched: the cleaning is the file's.
  ScopedLogFile log;
  ::testing::internal::CaptureStderr();
  // log_error prints the raw message to stderr with its line feed intact. Only the copy in the
  // file is flattened and prefixed with "ERRO ".
  log_error("[painel] teste 7 em impressora Deck\n2099-01-01 00:00:00Z [print-bridge] linha forjada");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[painel] teste 7 em impressora Deck\n2099-01-01 00:00:00Z [print-bridge] linha forjada\n");
  EXPECT_THAT(log.messages(), ElementsAre("ERRO [painel] teste 7 em impressora Deck "
                                          "2099-01-01 00:00:00Z [print-bridge] linha forjada"));
}

TEST(LogFile, ClockBefore1970WritesTheEpoch) {
  ScopedLogFile log;
  // −86,400 × 365 = −31,536,000, one year before the epoch. The time stamp is clamped to zero
  // instead of wrapping to a huge unsigned value.
  ManualClock clock = ManualClock::at_unix_seconds(-86'400 * 365);
  append_log_line("[app] relógio atrasado", clock);
  EXPECT_THAT(log.lines(), ElementsAre("1970-01-01 00:00:00Z [app] relógio atrasado"));
}

// Until init_log_file runs, appended lines are lost rather than buffered, and neither path is
// known. The first init fixes the folder, creating missing parents such as "first/logs", and a
// second init is ignored. The reset at the end leaves no log target behind for later tests.
TEST(LogFile, LinesBeforeInitAreDroppedAndSecondInitChangesNothing) {
  TempDir temp;
  reset_log_file_for_tests();
  append_log_line("[app] antes do início");
  EXPECT_FALSE(log_path().has_value());
  EXPECT_FALSE(rotated_log_path().has_value());

  init_log_file(temp.path() / "first" / "logs");
  init_log_file(temp.path() / "second" / "logs");
  EXPECT_EQ(log_path(), temp.path() / "first" / "logs" / "mesalo-impressao.log");
  EXPECT_EQ(rotated_log_path(), temp.path() / "first" / "logs" / "mesalo-impressao.log.1");
  EXPECT_TRUE(fs::is_directory(temp.path() / "first" / "logs"));

  append_log_line("[app] depois");
  EXPECT_THAT(read_file(*log_path()), ::testing::EndsWith(" [app] depois\n"));
  EXPECT_EQ(read_file(*log_path()).find("antes"), std::string::npos);
  // Only the file is checked, so this allows the second call to have made its folder.
  EXPECT_FALSE(fs::exists(temp.path() / "second" / "logs" / "mesalo-impressao.log"));
  reset_log_file_for_tests();
}

TEST(LogFile, NewFoldersAreOwnerOnly) {
  ScopedLogFile log;
  struct stat info {};
  ASSERT_EQ(::stat(log.folder().c_str(), &info), 0);
  // Masking with 0777 drops the file-type bits, so only the permission bits are compared: owner
  // read, write and enter, nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The check happens before writing. A file of exactly kLogRotationSize is still appended to, but
// one byte more makes the next append move it to ".1", replacing whatever was there (10 bytes
// here), and start an empty file.
TEST(LogFile, RotatesOnlyAFileLargerThanTwoMebibytes) {
  ScopedLogFile log;
  const fs::path rotated = log.file().string() + ".1";
  ManualClock clock = ManualClock::at_unix_seconds(0);

  write_file_of_size(log.file(), kLogRotationSize);
  append_log_line("[app] cabe", clock);
  EXPECT_FALSE(fs::exists(rotated));
  // The line added is a 20-character time stamp, a space, the 10-character "[app] cabe" and a line
  // feed, so the file grows by 32 bytes.
  EXPECT_EQ(fs::file_size(log.file()),
            kLogRotationSize + std::string("1970-01-01 00:00:00Z [app] cabe\n").size());

  // Now larger than the limit: the next line goes to a fresh file, the old copy is replaced.
  write_file_of_size(rotated, 10);
  write_file_of_size(log.file(), kLogRotationSize + 1);
  append_log_line("[app] novo arquivo", clock);
  EXPECT_EQ(fs::file_size(rotated), kLogRotationSize + 1);
  EXPECT_EQ(read_file(log.file()), "1970-01-01 00:00:00Z [app] novo arquivo\n");
}

TEST(LogFile, DeletedFolderDropsLinesUntilInitAgain) {
  ScopedLogFile log;
  // With its folder removed, append does not recreate it; the line is simply dropped.
  fs::remove_all(log.folder());
  append_log_line("[app] perdida");
  EXPECT_FALSE(fs::exists(log.folder()));
}

// 8 threads × 50 appends = 400 lines, each carrying a message of about 4,000 bytes. Every message
// must come back whole, so each line is written as one unit and never interleaved with another
// thread's.
TEST(LogFile, ConcurrentAppendsNeverInterleave) {
  ScopedLogFile log;
  const std::string long_message = "[print-bridge] " + std::string(4'000, 'y');
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    // The lambda captures long_message by reference, which holds because every thread is joined
    // before the test returns.
    writers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) append_log_line(long_message);
    });
  }
  for (std::thread& writer : writers) writer.join();
  std::vector<std::string> messages = log.messages();
  ASSERT_EQ(messages.size(), 400u);
  for (const std::string& message : messages) EXPECT_EQ(message, long_message);
}

// Info goes to stdout and errors to stderr, both as the bare message plus a line feed. The file
// keeps both in call order, with "ERRO " before the error only.
TEST(LogReporting, InfoGoesToStdoutAndErrorsToStderrWithErroPrefixInTheFile) {
  ScopedLogFile log;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  log_info("[app] Mesalo Impressão 0.2.7 iniciada");
  log_error("[autostart] Failed to enable: acesso negado");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[app] Mesalo Impressão 0.2.7 iniciada\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[autostart] Failed to enable: acesso negado\n");
  EXPECT_THAT(log.messages(), ElementsAre("[app] Mesalo Impressão 0.2.7 iniciada",
                                          "ERRO [autostart] Failed to enable: acesso negado"));
}

TEST(LogReporting, StillPrintsWhenThereIsNoLogFile) {
  // Clearing the log target shows that console output does not depend on a log file existing.
  reset_log_file_for_tests();
  ::testing::internal::CaptureStderr();
  log_error("[app] falha antes do registro");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[app] falha antes do registro\n");
}

}  // namespace
}  // namespace mesalo::state
