/*
 * Tests the small desktop commands: opening dashboard paths and the log file through the opener
 * port, the keep-awake and auto-update settings saved in settings.json, the pairing check and the
 * version. Each test gets a scoped data folder and a RecordingDesktop, whose journal records every
 * opener and power call. fail_opener and fail_power make those ports report failure. Answers are
 * compared as "value:..." or "error:..." strings, so a mismatch shows the whole answer.
 */
#include "main/small_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/local_files.hpp"
#include "state/log_file.hpp"
#include "support/file_contents.hpp"
#include "support/recording_desktop.hpp"
#include "support/scoped_app_data_dir.hpp"
#include "support/scoped_log_file.hpp"

namespace mesalo::desktop {
namespace {

using ::testing::ElementsAre;

// A successful answer prints as "value:" plus compact JSON; a failed one prints as "error:" plus
// its text.
std::string show(const CommandAnswer& answer) {
  return answer ? "value:" + json::dump(*answer) : "error:" + answer.error();
}

// set_prevent_sleep's answer, shown; the fake port answers at once, so it is in by the return.
std::string prevent_sleep(PowerPort& power, bool enabled) {
  // The answers are collected through the callback. Any count other than one comes back as "N
  // answers", so a missing or duplicated resolve fails the comparison visibly.
  std::vector<CommandAnswer> answers;
  set_prevent_sleep(power, enabled,
                    [&answers](CommandAnswer answer) { answers.push_back(std::move(answer)); });
  if (answers.size() != 1) return std::to_string(answers.size()) + " answers";
  return show(answers.front());
}

class SmallCommands : public ::testing::Test {
 protected:
  std::string settings_file() const { return testing::read_file(data_dir.path() / "settings.json"); }

  testing::ScopedAppDataDir data_dir;
  testing::RecordingDesktop desktop;
  OpenerPort& opener = desktop.ports().opener;
  PowerPort& power = desktop.ports().power;
};

TEST_F(SmallCommands, OpenExternalOpensOnlyPathsOfTheDashboard) {
  struct Case {
    std::string path;
    std::string answer;
  };
  const Case cases[] = {
      {"/download", "value:null"},
      {"/ajuda/artigo/atualizacao-bloqueada", "value:null"},
      {"/pracas-impressao?aba=1#topo", "value:null"},
      {"download", "error:Endereço inválido."},
      {"", "error:Endereço inválido."},
      {"@outro.host/x", "error:Endereço inválido."},
      {".outro.host", "error:Endereço inválido."},
      {"/a b", "error:Endereço inválido."},
      {"/a\\@outro.host", "error:Endereço inválido."},
      {"/a\tb", "error:Endereço inválido."},
      {"/a\nb", "error:Endereço inválido."},
      {std::string("/a\0b", 4), "error:Endereço inválido."},
      {"/a\x7f", "error:Endereço inválido."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(open_external(opener, "painel.mesalo.test", c.path)), c.answer) << c.path;
  // Only the three accepted paths reached the opener; refused paths never touch it.
  EXPECT_THAT(desktop.journal(),
              ElementsAre("open url https://painel.mesalo.test/download",
                          "open url https://painel.mesalo.test/ajuda/artigo/atualizacao-bloqueada",
                          "open url https://painel.mesalo.test/pracas-impressao?aba=1#topo"));
  // When the opener fails, its own error text becomes the command's answer.
  desktop.fail_opener(true);
  EXPECT_EQ(show(open_external(opener, "painel.mesalo.test", "/download")), "error:no default application");
}

TEST_F(SmallCommands, OpenLogWritesItsFirstLineOnlyWhenTheFileIsMissing) {
  testing::ScopedLogFile log;
  // The file is removed first, so the first open must create it. The second open sees the file and
  // writes no further line.
  std::filesystem::remove(log.file());
  EXPECT_EQ(show(open_log(opener)), "value:null");
  EXPECT_EQ(show(open_log(opener)), "value:null");
  EXPECT_THAT(log.messages(), ElementsAre("Registro aberto pela primeira vez."));
  EXPECT_THAT(desktop.journal(),
              ElementsAre("open file " + log.file().string(), "open file " + log.file().string()));
  desktop.fail_opener(true);
  EXPECT_EQ(show(open_log(opener)), "error:no default application");
}

TEST_F(SmallCommands, OpenLogWithoutALogFile) {
  // With no log file set up, the command refuses before calling the opener, so the journal stays
  // empty.
  state::reset_log_file_for_tests();
  EXPECT_EQ(show(open_log(opener)), "error:Registro indisponível.");
  EXPECT_THAT(desktop.journal(), ElementsAre());
}

TEST_F(SmallCommands, SettersApplyAndSaveTheirOwnKey) {
  EXPECT_EQ(show(set_auto_update(false)), "value:null");
  // Both keys are written with prevent_sleep first. Keys that were never set are saved as true.
  EXPECT_EQ(settings_file(), R"({"prevent_sleep":true,"auto_update":false})");
  EXPECT_EQ(prevent_sleep(power, false), "value:null");
  EXPECT_EQ(prevent_sleep(power, true), "value:null");
  // Turning keep-awake off and then back on ends at the same file, while the journal shows both
  // power calls in order.
  EXPECT_EQ(settings_file(), R"({"prevent_sleep":true,"auto_update":false})");
  EXPECT_THAT(desktop.journal(), ElementsAre("power sleep allowed", "power awake"));
  EXPECT_EQ(show(get_settings()), R"(value:{"prevent_sleep":true,"auto_update":false})");
}

// A refused keep-awake request answers with a value, not an error. {"aplicado":false} reports the
// refusal, and the choice is still saved as true.
TEST_F(SmallCommands, ARefusedKeepAwakeRequestIsToldButTheSettingIsSaved) {
  desktop.fail_power(true);
  EXPECT_EQ(prevent_sleep(power, true), R"(value:{"aplicado":false})");
  EXPECT_EQ(settings_file(), R"({"prevent_sleep":true,"auto_update":true})");
  // Allowing sleep again needs nothing from the system.
  EXPECT_EQ(prevent_sleep(power, false), "value:null");
  EXPECT_EQ(settings_file(), R"({"prevent_sleep":false,"auto_update":true})");
  desktop.fail_power(false);
  EXPECT_EQ(prevent_sleep(power, true), "value:null");
  EXPECT_THAT(desktop.journal(), ElementsAre("power awake", "power sleep allowed", "power awake"));
}

TEST_F(SmallCommands, ADamagedSettingsFileReadsAsBothTrue) {
  // The truncated JSON makes the whole file read as defaults. The next save replaces it with a
  // complete file.
  testing::write_file(data_dir.path() / "settings.json", "{\"prevent_sleep\":false,");
  EXPECT_EQ(show(get_settings()), R"(value:{"prevent_sleep":true,"auto_update":true})");
  EXPECT_EQ(prevent_sleep(power, false), "value:null");
  EXPECT_EQ(settings_file(), R"({"prevent_sleep":false,"auto_update":true})");
}

TEST(SmallCommandsWithoutDataFolder, SettersFailAndTheSystemIsLeftAsItWas) {
  testing::ScopedNoAppDataDir no_folder;
  testing::RecordingDesktop desktop;
  // Saving fails before the power port is used, so keep_awake was never set and stays nullopt.
  EXPECT_EQ(prevent_sleep(desktop.ports().power, false), "error:no app data dir");
  EXPECT_EQ(desktop.keep_awake(), std::nullopt);
  // A saving error is the answer even when the system would have refused too.
  desktop.fail_power(true);
  EXPECT_EQ(prevent_sleep(desktop.ports().power, true), "error:no app data dir");
  EXPECT_THAT(desktop.journal(), ElementsAre());
  EXPECT_EQ(show(set_auto_update(true)), "error:no app data dir");
  // is_paired and get_settings still answer without a data folder, with false and both defaults
  // respectively.
  EXPECT_EQ(show(is_paired()), "value:false");
  EXPECT_EQ(show(get_settings()), R"(value:{"prevent_sleep":true,"auto_update":true})");
}

// A keep-awake choice that cannot be saved would come back the other way at the next start, and
// the page turns its switch back: the computer must stay as it was, whichever way it was.
TEST(SmallCommandsWithUnwritableSettings, AKeepAwakeChoiceThatCannotBeSavedLeavesTheSystemAsItWas) {
  using Blocker = void (*)(const std::filesystem::path& data_folder);
  struct Block {
    const char* name;
    Blocker block;
  };
  // These are two ways to make saving fail even though the data folder exists or is a file: the
  // folder path is a plain file, or settings.json is a non-empty folder.
  const Block blocks[] = {
      {"the data folder's path is a file",
       [](const std::filesystem::path& data_folder) { testing::write_file(data_folder, "x"); }},
      {"settings.json is a folder with something in it",
       [](const std::filesystem::path& data_folder) {
         testing::write_file(data_folder / "settings.json" / "x", "x");
       }},
  };
  for (const Block& block : blocks) {
    // Both starting states are tried, so a command that does nothing cannot pass just by matching
    // the state it found.
    for (const bool awake_before : {false, true}) {
      SCOPED_TRACE(std::string(block.name) +
                   (awake_before ? ", kept awake before" : ", sleep allowed before"));
      testing::ScopedAppDataDir data_dir;
      block.block(data_dir.path());
      testing::RecordingDesktop desktop;
      PowerPort& power = desktop.ports().power;
      // The state is set straight on the port, and the journal is then cleared so only
      // prevent_sleep's own calls are checked.
      power.set_keep_awake(awake_before, [](std::expected<void, std::string>) {});
      ASSERT_EQ(desktop.keep_awake(), awake_before);
      desktop.clear_journal();
      // Calling save_settings directly confirms the block works and supplies the exact error text
      // expected from the command.
      const auto saving = state::save_settings(!awake_before, true);
      ASSERT_FALSE(saving.has_value());

      EXPECT_EQ(prevent_sleep(power, !awake_before), "error:" + saving.error());
      EXPECT_EQ(desktop.keep_awake(), awake_before);
      EXPECT_THAT(desktop.journal(), ElementsAre());
      // An unreadable settings file reads as both defaults true.
      EXPECT_EQ(show(get_settings()), R"(value:{"prevent_sleep":true,"auto_update":true})");
    }
  }
}

TEST_F(SmallCommands, PairedOnlyWithACompletePairingFile) {
  EXPECT_EQ(show(is_paired()), "value:false");
  // A pairing file holding only an email does not count as paired. save_pairing then writes a
  // complete file, which does.
  testing::write_file(data_dir.path() / "pairing.json", R"({"email":"pdv-x@mesalo.test"})");
  EXPECT_EQ(show(is_paired()), "value:false");
  ASSERT_TRUE(state::save_pairing("pdv-x@mesalo.test", "segredo"));
  EXPECT_EQ(show(is_paired()), "value:true");
  EXPECT_EQ(show(app_version()), "value:\"0.2.7\"");
}

}  // namespace
}  // namespace mesalo::desktop
