/*
 * Checks the pairing and settings files: parsing their object and positional JSON forms, writing
 * the compact form, and giving defaults for missing or invalid files. Saving is checked to produce
 * a private folder, an owner-only pairing file and no leftover temporaries. A write that fails
 * partway must keep the previous file, and FileSizeLimit is used to make writes fail.
 * ScopedAppDataDir points the data folder at a test location, while ScopedNoAppDataDir leaves it
 * unresolved.
 */
#include "state/local_files.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "state/app_data_dir.hpp"
#include "support/file_contents.hpp"
#include "support/scoped_app_data_dir.hpp"

namespace mesalo::state {
namespace {

using testing::read_file;
using testing::ScopedAppDataDir;
using testing::ScopedNoAppDataDir;
using testing::write_file;

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  // Returns 0 when stat fails, a mode that none of the checks expects.
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Sorted so ElementsAre does not depend on the order the directory lists its entries.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PairingFile, ReadsObjectAndPositionalForms) {
  struct Case {
    const char* text;
    std::optional<StoredPairing> expected;
  };
  const Case cases[] = {
      {R"({"email":"pc@exemplo.test","token":"segredo"})", StoredPairing{"pc@exemplo.test", "segredo"}},
      {" \t\r\n{\"token\":\"t\",\"email\":\"e\",\"extra\":[1,2]}\r\n ", StoredPairing{"e", "t"}},
      {R"({"email":"","token":""})", StoredPairing{"", ""}},  // empty texts are accepted
      {R"(["e","t"])", StoredPairing{"e", "t"}},
      // invalid files: the computer counts as not paired
      {R"({"email":"e"})", std::nullopt},                               // no token
      {R"({"token":"t"})", std::nullopt},                               // no email
      {R"({"email":"e","token":"t"}x)", std::nullopt},                  // trailing character
      {"\xEF\xBB\xBF{\"email\":\"e\",\"token\":\"t\"}", std::nullopt},  // byte-order mark
      {R"({"email":"e","token":"t","email":"e"})", std::nullopt},       // duplicate key
      {R"({"email":"e","token":5})", std::nullopt},                     // wrong type
      {R"({"email":null,"token":"t"})", std::nullopt},
      {R"(["e"])", std::nullopt},
      {R"(["e","t","x"])", std::nullopt},
      {R"(["e",1])", std::nullopt},
      {R"("e")", std::nullopt},
      {"", std::nullopt},
      {"{\"email\":\"e\",\"token\":\"t\"", std::nullopt},  // cut short
  };
  // A parse must be strict: no byte-order mark, no duplicate keys, no trailing text, exact types,
  // and exactly two array elements.
  for (const Case& c : cases) EXPECT_EQ(parse_stored_pairing(c.text), c.expected) << c.text;
}

TEST(SettingsFile, ReadsObjectAndPositionalFormsWithTrueForMissingKeys) {
  struct Case {
    const char* text;
    std::optional<Settings> expected;
  };
  // Missing keys default to true. A shorter array fills prevent_sleep first, then auto_update.
  const Case cases[] = {
      {R"({"prevent_sleep":false,"auto_update":false})", Settings{false, false}},
      {R"({"auto_update":false})", Settings{true, false}},
      {R"({})", Settings{true, true}},
      {R"({"tema":"escuro","prevent_sleep":false})", Settings{false, true}},  // other keys ignored
      {R"([])", Settings{true, true}},
      {R"([false])", Settings{false, true}},
      {R"([true,false])", Settings{true, false}},
      // invalid files: both fall back to true
      {R"({"prevent_sleep":"false"})", std::nullopt},
      {R"({"prevent_sleep":false,"prevent_sleep":false})", std::nullopt},
      {R"({"prevent_sleep":null})", std::nullopt},
      {R"({"auto_update":0})", std::nullopt},
      {R"({"auto_update":false} {})", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {R"([true,true,true])", std::nullopt},
      {R"([1])", std::nullopt},
      {R"(true)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_settings(c.text), c.expected) << c.text;
}

TEST(SettingsFile, CompactFormInRecordOrder) {
  // Default Settings writes both keys as true, prevent_sleep first.
  EXPECT_EQ(serialize_settings({}), R"({"prevent_sleep":true,"auto_update":true})");
  EXPECT_EQ(serialize_settings({false, true}), R"({"prevent_sleep":false,"auto_update":true})");
}

TEST(LocalFiles, MissingOrInvalidFilesGiveDefaults) {
  ScopedAppDataDir data;
  EXPECT_EQ(load_pairing(), std::nullopt);
  EXPECT_EQ(load_settings(), (Settings{true, true}));
  // Loading must not create the data folder.
  EXPECT_FALSE(fs::exists(data.path()));  // reading writes nothing

  write_file(data.path() / "settings.json", R"({"prevent_sleep":false,"auto_update":"no"})");
  EXPECT_EQ(load_settings(), (Settings{true, true}));  // one bad value spoils the whole file
  write_file(data.path() / "settings.json", R"({"auto_update":false})");
  EXPECT_EQ(load_settings(), (Settings{true, false}));

  write_file(data.path() / "pairing.json", "\xEF\xBB\xBF{\"email\":\"e\",\"token\":\"t\"}");
  EXPECT_EQ(load_pairing(), std::nullopt);
  fs::remove(data.path() / "pairing.json");
  fs::create_directory(data.path() / "pairing.json");  // unreadable as a file
  EXPECT_EQ(load_pairing(), std::nullopt);
}

TEST(LocalFiles, SavesCreateAPrivateFolderAndAnOwnerOnlyPairing) {
  ScopedAppDataDir data;
  // The token holds a quote, so the written file must escape it.
  ASSERT_TRUE(save_pairing("pc-1@computadores.test", "s3gr\"edo"));
  ASSERT_TRUE(save_settings(false, true));

  EXPECT_EQ(mode_of(data.path()), 0700u);
  EXPECT_EQ(mode_of(data.path() / "pairing.json"), 0600u);
  EXPECT_EQ(read_file(data.path() / "pairing.json"),
            R"({"email":"pc-1@computadores.test","token":"s3gr\"edo"})");
  EXPECT_EQ(read_file(data.path() / "settings.json"), R"({"prevent_sleep":false,"auto_update":true})");
  EXPECT_THAT(names_in(data.path()),
              ::testing::ElementsAre("pairing.json", "settings.json"));  // no temporaries

  EXPECT_EQ(load_pairing(), (StoredPairing{"pc-1@computadores.test", "s3gr\"edo"}));
  EXPECT_EQ(load_settings(), (Settings{false, true}));
}

TEST(LocalFiles, SaveDropsUnknownKeysOfTheOldFile) {
  ScopedAppDataDir data;
  write_file(data.path() / "settings.json", R"({"tema":"escuro","auto_update":false})");
  Settings current = load_settings();
  ASSERT_TRUE(save_settings(false, current.auto_update));
  EXPECT_EQ(read_file(data.path() / "settings.json"), R"({"prevent_sleep":false,"auto_update":false})");
}

// Refuses file writes beyond `limit` bytes (EFBIG) while alive; root is bound by it too.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. With the
    // signal ignored, the write fails with EFBIG instead.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    // Only the soft limit is lowered. The saved hard limit stays, so the destructor can restore
    // the soft limit without privilege.
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

TEST(LocalFiles, WriteFailingHalfwayLeavesThePreviousPairingIntact) {
  ScopedAppDataDir data;
  ASSERT_TRUE(save_pairing("antigo@computadores.test", "antigo"));

  std::expected<void, std::string> saved;
  {
    // The new pairing's JSON is far longer than 10 bytes, so its write fails partway.
    FileSizeLimit limit(10);
    saved = save_pairing("novo@computadores.test", "novo");
  }
  ASSERT_FALSE(saved);
  // The error carries the system's text for EFBIG.
  EXPECT_EQ(saved.error(), "File too large");
  EXPECT_EQ(load_pairing(), (StoredPairing{"antigo@computadores.test", "antigo"}));
  EXPECT_THAT(names_in(data.path()), ::testing::ElementsAre("pairing.json"));  // temporary removed
}

TEST(LocalFiles, FolderThatCannotBeCreatedGivesTheFileLayerText) {
  ScopedAppDataDir data;
  // A regular file sits where the folder should go, so creating the folder fails with the EEXIST
  // text.
  write_file(data.path(), "um arquivo no lugar da pasta");
  auto saved = save_settings(true, true);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "File exists");
}

TEST(LocalFiles, UnresolvedDataFolder) {
  // With no data folder resolved, reads give defaults and both saves fail with the same text.
  ScopedNoAppDataDir none;
  EXPECT_EQ(pairing_path(), std::nullopt);
  EXPECT_EQ(settings_path(), std::nullopt);
  EXPECT_EQ(load_pairing(), std::nullopt);
  EXPECT_EQ(load_settings(), (Settings{true, true}));
  auto pairing = save_pairing("e", "t");
  auto settings = save_settings(true, false);
  ASSERT_FALSE(pairing);
  ASSERT_FALSE(settings);
  EXPECT_EQ(pairing.error(), "no app data dir");
  EXPECT_EQ(settings.error(), "no app data dir");
}

}  // namespace
}  // namespace mesalo::state
