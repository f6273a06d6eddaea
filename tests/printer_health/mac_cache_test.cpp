/*
 * Exercises the printer MAC cache file. It covers which texts parse_mac_cache accepts, where the
 * file lives, and that MacCache reads the file once and rewrites it only when a MAC changes. It
 * also checks that a cut-off write keeps the old file whole while the new value stays in memory.
 */
#include "printer_health/mac_cache.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "support/file_contents.hpp"
#include "support/scoped_app_data_dir.hpp"

namespace mesalo::printer_health {
namespace {

using mesalo::testing::ScopedAppDataDir;

// Returns 0 when stat fails. A changed inode shows the file was replaced by a new one rather than
// left in place.
ino_t inode_of(const std::filesystem::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(MacCacheFile, ReadsTheAcceptedFormsOnly) {
  struct Case {
    std::string_view text;
    std::optional<Cache> cache;
  };
  Cache one{{{"p1", "aa:bb:cc:dd:ee:ff"}}};
  // Accepted are the macs object, alone or beside other keys and trailing whitespace, and a
  // one-element array holding the map. Rejected are no macs key, macs given twice, a non-string
  // MAC, trailing text, an empty array and empty text.
  for (const Case& c : {
           Case{R"({"macs":{"p1":"aa:bb:cc:dd:ee:ff"}})", one},
           Case{R"({"versao":2,"macs":{"p1":"aa:bb:cc:dd:ee:ff"}})" "\r\n\t ", one},
           Case{R"([{"p1":"aa:bb:cc:dd:ee:ff"}])", one},
           Case{R"({"macs":{}})", Cache{}},
           Case{R"({})", std::nullopt},
           Case{R"({"macs":{},"macs":{}})", std::nullopt},
           Case{R"({"macs":{"p1":7}})", std::nullopt},
           Case{R"({"macs":{}} x)", std::nullopt},
           Case{R"([])", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(parse_mac_cache(c.text), c.cache) << c.text;
  }
  // Serializing writes only the macs form, without versao.
  EXPECT_EQ(serialize_mac_cache(one), R"({"macs":{"p1":"aa:bb:cc:dd:ee:ff"}})");
}

TEST(MacCacheFile, LivesInTheDataFolderAndIsReadOnce) {
  ScopedAppDataDir data;
  EXPECT_EQ(printer_macs_path(), data.path() / "printer-macs.json");

  MacCache first;
  EXPECT_EQ(first.cached_printer_mac("p1"), std::nullopt);
  first.save_printer_mac("p1", "aa:bb:cc:dd:ee:01");
  EXPECT_EQ(mesalo::testing::read_file(data.path() / "printer-macs.json"),
            R"({"macs":{"p1":"aa:bb:cc:dd:ee:01"}})");

  MacCache second;
  EXPECT_EQ(second.cached_printer_mac("p1"), "aa:bb:cc:dd:ee:01");
  // Loaded once: later changes to the file are not seen.
  std::ofstream(data.path() / "printer-macs.json") << R"({"macs":{"p1":"aa:bb:cc:dd:ee:02"}})";
  EXPECT_EQ(second.cached_printer_mac("p1"), "aa:bb:cc:dd:ee:01");
}

TEST(MacCacheFile, TheSameMacAgainWritesNothing) {
  ScopedAppDataDir data;
  MacCache cache;
  cache.save_printer_mac("p1", "aa:bb:cc:dd:ee:01");
  ino_t written = inode_of(data.path() / "printer-macs.json");
  ASSERT_NE(written, 0u);
  cache.save_printer_mac("p1", "aa:bb:cc:dd:ee:01");
  EXPECT_EQ(inode_of(data.path() / "printer-macs.json"), written);
  cache.save_printer_mac("p1", "aa:bb:cc:dd:ee:02");
  // A changed MAC lands in a new file, seen as a new inode.
  EXPECT_NE(inode_of(data.path() / "printer-macs.json"), written);
}

TEST(MacCacheFile, AnUnreadableFileStartsEmptyAndIsReplacedByTheNextMac) {
  ScopedAppDataDir data;
  std::filesystem::create_directories(data.path());
  // The object lacks its closing brace, so parsing fails. The cache starts empty, and the next
  // save writes a file without p1.
  std::ofstream(data.path() / "printer-macs.json") << R"({"macs":{"p1":"aa:bb:cc:dd:ee:01"})";
  MacCache cache;
  EXPECT_EQ(cache.cached_printer_mac("p1"), std::nullopt);
  cache.save_printer_mac("p2", "aa:bb:cc:dd:ee:02");
  EXPECT_EQ(mesalo::testing::read_file(data.path() / "printer-macs.json"),
            R"({"macs":{"p2":"aa:bb:cc:dd:ee:02"}})");
}

TEST(MacCacheFile, ACutWriteLeavesThePreviousFileWhole) {
  ScopedAppDataDir data;
  const auto file = data.path() / "printer-macs.json";
  MacCache cache;
  cache.save_printer_mac("p1", "aa:bb:cc:dd:ee:01");
  const std::string before = mesalo::testing::read_file(file);

  // Let the next write stop part-way, as when the disk fills up.
  auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Files may now grow only four bytes past the one-entry file, so the longer two-entry text is
  // cut off mid-write. Ignoring SIGXFSZ makes that write fail with an error instead of ending the
  // test process.
  small.rlim_cur = before.size() + 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  cache.save_printer_mac("p2", "aa:bb:cc:dd:ee:02");
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(mesalo::testing::read_file(file), before);
  // Only printer-macs.json remains, so the cut-off file is not left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.path()), std::filesystem::directory_iterator()), 1);
  // The failed save still updated memory, so the next successful write carries p2 along with p3.
  EXPECT_EQ(cache.cached_printer_mac("p2"), "aa:bb:cc:dd:ee:02");

  cache.save_printer_mac("p3", "aa:bb:cc:dd:ee:03");
  EXPECT_EQ(parse_mac_cache(mesalo::testing::read_file(file)),
            (Cache{{{"p1", "aa:bb:cc:dd:ee:01"}, {"p2", "aa:bb:cc:dd:ee:02"}, {"p3", "aa:bb:cc:dd:ee:03"}}}));
}

TEST(MacCacheFile, WithoutADataFolderTheCacheStaysInMemory) {
  mesalo::testing::ScopedNoAppDataDir none;
  MacCache cache;
  cache.save_printer_mac("p1", "aa:bb:cc:dd:ee:01");
  EXPECT_EQ(cache.cached_printer_mac("p1"), "aa:bb:cc:dd:ee:01");
}

}  // namespace
}  // namespace mesalo::printer_health
