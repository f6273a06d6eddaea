/*
 * Tests the attempt marker, atualizacao-tentada.txt in the app data folder. write_update_marker
 * replaces the version in it and logs each install. conferir_tentativa compares the marker with
 * the running version and removes a readable marker. When the marker names a version the running
 * one does not reach, conferir_tentativa logs an error and remembers that version for
 * atualizacao_falhou. The shared state is reset before and after each test, because these calls
 * keep it between calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/file_contents.hpp"
#include "support/scoped_app_data_dir.hpp"
#include "support/scoped_log_file.hpp"
#include "update/commands.hpp"
#include "update/state.hpp"

namespace mesalo::update {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class UpdateMarker : public ::testing::Test {
 protected:
  void SetUp() override { reset_update_state_for_tests(); }
  void TearDown() override { reset_update_state_for_tests(); }

  std::filesystem::path marker() const { return data_.path() / "atualizacao-tentada.txt"; }

  testing::ScopedAppDataDir data_;
  testing::ScopedLogFile log_;
};

TEST_F(UpdateMarker, AnInstallThatDidNotHappenIsReportedOnceAndRemembered) {
  struct Case {
    const char* marker;
    const char* running;
    // nullopt means the marker was removed without any failure being logged.
    std::optional<std::string> failed;  // what atualizacao_falhou answers afterwards
  };
  const Case cases[] = {
      {"0.2.8", "0.2.7", "0.2.8"},
      {"0.2.7", "0.2.7", std::nullopt},
      {"0.2.6", "0.2.7", std::nullopt},
      {"  0.2.8\r\n", "0.2.7", "0.2.8"},
      {"0.2.8-beta", "0.2.8", std::nullopt},
      {"0.2.8", "0.2.8-beta", "0.2.8"},
      // Build metadata decides last: a lower build of the same version is still the old program.
      {"0.2.8+build.2", "0.2.8+build.1", "0.2.8+build.2"},
      {"0.2.8+build.1", "0.2.8+build.2", std::nullopt},
      {"0.2.8+build.10", "0.2.8+build.9", "0.2.8+build.10"},
      {"0.2.8+1", "0.2.8", "0.2.8+1"},
      {"0.2.8", "0.2.8+1", std::nullopt},
      {"0.2.8+build.1", "0.2.9", std::nullopt},
      {"abc", "0.2.7", "abc"},
      {"0.2.7", "dev", "0.2.7"},
      {"dev", "dev", std::nullopt},
      {" \n", "0.2.7", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("marker \"") + c.marker + "\" running " + c.running);
    reset_update_state_for_tests();
    // Removes the log so each case sees only its own messages.
    std::filesystem::remove(log_.file());
    testing::write_file(marker(), c.marker);

    conferir_tentativa(c.running);

    EXPECT_FALSE(std::filesystem::exists(marker()));
    EXPECT_EQ(atualizacao_falhou(), c.failed);
    if (c.failed) {
      EXPECT_THAT(log_.messages(), ElementsAre("ERRO [updater] A versão " + *c.failed +
                                               " não foi instalada; ainda na " + c.running + "."));
    } else {
      EXPECT_THAT(log_.messages(), IsEmpty());
    }
  }
}

TEST_F(UpdateMarker, AnUnreadableMarkerStaysAndIsNotReported) {
  // A byte that makes the marker unreadable, so it is neither removed nor reported.
  testing::write_file(marker(), "0.2.\xff");
  conferir_tentativa("0.2.7");
  EXPECT_TRUE(std::filesystem::exists(marker()));
  EXPECT_EQ(atualizacao_falhou(), std::nullopt);
  EXPECT_THAT(log_.messages(), IsEmpty());
}

TEST_F(UpdateMarker, NoMarkerMeansNothingFailed) {
  conferir_tentativa("0.2.7");
  EXPECT_EQ(atualizacao_falhou(), std::nullopt);
  EXPECT_EQ(get_pending_update(), std::nullopt);
  EXPECT_THAT(log_.messages(), IsEmpty());
}

TEST_F(UpdateMarker, WritingReplacesTheVersionAndLogsTheInstall) {
  std::filesystem::create_directories(data_.path());
  // Each write replaces the previous version in the marker and adds one log line.
  write_update_marker("0.2.8");
  write_update_marker("0.2.9");
  EXPECT_EQ(testing::read_file(marker()), "0.2.9");
  EXPECT_THAT(log_.messages(),
              ElementsAre("[updater] Instalando a versão 0.2.8", "[updater] Instalando a versão 0.2.9"));
}

// Without a data folder there is no marker path, but writing still logs and checking finds
// nothing.
TEST(UpdateMarkerWithoutDataFolder, StillLogsTheInstallAndReadsNothing) {
  testing::ScopedNoAppDataDir no_data;
  testing::ScopedLogFile log;
  reset_update_state_for_tests();
  EXPECT_EQ(update_marker_path(), std::nullopt);
  write_update_marker("0.2.8");
  conferir_tentativa("0.2.7");
  EXPECT_THAT(log.messages(), ElementsAre("[updater] Instalando a versão 0.2.8"));
  EXPECT_EQ(atualizacao_falhou(), std::nullopt);
}

TEST(InstallTicket, OnlyOneInstallAtATime) {
  reset_update_state_for_tests();
  {
    auto first = InstallTicket::try_take();
    ASSERT_TRUE(first);
    EXPECT_FALSE(InstallTicket::try_take());
    // Moving the ticket keeps it held, so a new take still fails.
    auto moved = std::move(*first);
    EXPECT_FALSE(InstallTicket::try_take());
  }
  // Once both the original and the moved-to ticket are destroyed, the ticket can be taken again.
  EXPECT_TRUE(InstallTicket::try_take());
}

}  // namespace
}  // namespace mesalo::update
