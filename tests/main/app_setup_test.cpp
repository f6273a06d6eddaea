/*
 * Tests setup_app, the start of the desktop application, against a RecordingDesktop that writes
 * each desktop call into a journal, with hooks that only note their own names. The tests fix the
 * order of start steps for paired and unpaired starts, which autostart and tray failures stop the
 * start, how a link given on the command line waits until the page listens, and how window closes
 * are handled. Two tests outside the fixture check building the context on its own thread and the
 * process's immediate exit.
 */
#include "main/app_setup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "state/local_files.hpp"
#include "state/log_file.hpp"
#include "support/file_contents.hpp"
#include "support/recording_desktop.hpp"
#include "support/scoped_app_data_dir.hpp"

namespace mesalo::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class StartUp : public ::testing::Test {
 protected:
  // Log state is process-wide, so it is reset on both sides of each test; otherwise a log opened
  // for one test's folder would take the next test's lines.
  void SetUp() override { state::reset_log_file_for_tests(); }
  void TearDown() override { state::reset_log_file_for_tests(); }

  // Each hook writes one journal line, so its position among the desktop calls shows in the
  // journal.
  SetupHooks hooks() {
    return SetupHooks{
        .check_update_marker = [this] { desktop.note("update marker"); },
        .start_bridge =
            [this](const state::StoredPairing& pairing) { desktop.note("order loop " + pairing.token); },
        .start_update_tasks = [this] { desktop.note("update tasks"); },
    };
  }
  // By default the only argument is the program path, so no link is given.
  std::expected<void, std::string> run(std::vector<std::string> args = {"/usr/bin/mesalo-impressao"}) {
    return setup_app(app, args, hooks());
  }
  std::filesystem::path log_file() const { return data_dir.path() / "logs" / "mesalo-impressao.log"; }

  // Members are built in declaration order; app takes desktop.ports(), so desktop must be declared
  // before app.
  testing::ScopedAppDataDir data_dir;
  testing::RecordingDesktop desktop;
  DesktopApp app{desktop.ports()};
};

// Unpaired: there is no order loop, the machine is kept awake, and autostart, found off, is turned
// on.
TEST_F(StartUp, UnpairedStartWithAutostartOff) {
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(run());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[app] Mesalo Impressão 0.2.7 iniciada\n");
  EXPECT_THAT(desktop.journal(), ElementsAre("update marker", "tray.create", "power awake",
                                             "autostart.is_enabled", "autostart.enable", "update tasks"));
  EXPECT_EQ(desktop.tooltip(), "Mesalo Impressão");
  EXPECT_EQ(desktop.menu(), first_tray_menu());
  EXPECT_THAT(testing::read_file(log_file()), HasSubstr(" [app] Mesalo Impressão 0.2.7 iniciada\n"));
}

// Paired, with settings that turn keeping awake off: sleep is allowed, and the order loop starts
// with the stored token before autostart. Autostart is already on, so it is not enabled again.
TEST_F(StartUp, PairedStartRunsTheOrderLoopBeforeAutostartAndUpdates) {
  ASSERT_TRUE(state::save_pairing("pdv-a@mesalo.test", "segredo"));
  ASSERT_TRUE(state::save_settings(false, true));
  desktop.set_autostart_enabled(true);
  ASSERT_TRUE(run());
  EXPECT_THAT(desktop.journal(), ElementsAre("update marker", "tray.create", "power sleep allowed",
                                             "order loop segredo", "autostart.is_enabled", "update tasks"));
}

TEST_F(StartUp, AutostartFailures) {
  // nullopt makes the question itself fail, so autostart is neither turned on nor reported.
  desktop.set_autostart_enabled(std::nullopt);  // the question fails: nothing more
  ASSERT_TRUE(run());
  EXPECT_THAT(desktop.journal(), ::testing::Not(::testing::Contains("autostart.enable")));

  // A second app on its own recording desktop with no hooks: the enable failure goes to stderr and
  // to the log as an ERRO line, and the start still succeeds.
  testing::RecordingDesktop failing;
  failing.fail_autostart_enable(true);
  DesktopApp failing_app(failing.ports());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(failing_app, {"/usr/bin/mesalo-impressao"}, {}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[autostart] Failed to enable: read-only folder\n");
  EXPECT_THAT(testing::read_file(log_file()),
              HasSubstr(" ERRO [autostart] Failed to enable: read-only folder\n"));
}

// Without a data folder there is no log path, yet the start takes the same steps as an unpaired
// start.
TEST_F(StartUp, NoDataFolderStillStartsWithoutALog) {
  testing::ScopedNoAppDataDir no_folder;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(run());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[app] Mesalo Impressão 0.2.7 iniciada\n");
  EXPECT_EQ(state::log_path(), std::nullopt);
  EXPECT_THAT(desktop.journal(), ElementsAre("update marker", "tray.create", "power awake",
                                             "autostart.is_enabled", "autostart.enable", "update tasks"));
}

// Even when paired, a tray failure ends the start right after tray.create: nothing is asked about
// power, no order loop starts and autostart is untouched.
TEST_F(StartUp, ATrayThatCannotBeBuiltStopsTheStart) {
  ASSERT_TRUE(state::save_pairing("pdv-a@mesalo.test", "segredo"));
  desktop.fail_tray_create(true);
  EXPECT_EQ(run(), std::unexpected(std::string("tray unavailable")));
  EXPECT_THAT(desktop.journal(), ElementsAre("update marker", "tray.create"));
}

// A link in the arguments shows and focuses the window. Its pairing event is held until the page
// listens; then "%2B" is decoded to "+" and the token is sent as a JSON string.
TEST_F(StartUp, TheStartsOwnLinkWaitsForThePage) {
  ASSERT_TRUE(run({"/usr/bin/mesalo-impressao", "mesalo-impressao://parear?token=K7%2BQ"}));
  EXPECT_THAT(desktop.journal(),
              ElementsAre("update marker", "tray.create", "window.show", "window.focus", "power awake",
                          "autostart.is_enabled", "autostart.enable", "update tasks"));
  EXPECT_TRUE(desktop.events().empty());
  app.page_listens("deep-link-pairing");
  EXPECT_THAT(desktop.events(),
              ElementsAre(std::make_pair(std::string("deep-link-pairing"), std::string("\"K7+Q\""))));
}

// Only the main window's close is taken over (true) and turned into a hide; other windows get no
// journal entry.
TEST_F(StartUp, ClosingTheMainWindowHidesIt) {
  EXPECT_TRUE(on_close_requested(app, "main"));
  EXPECT_FALSE(on_close_requested(app, "other"));
  EXPECT_THAT(desktop.journal(), ElementsAre("window.hide"));
}

// The builder runs on a thread whose stack is at least 8 MiB. An exception it throws becomes the
// error, which report_context_failure prints before returning 101.
TEST(ContextThread, BuildsOnABigStackAndReportsAFailure) {
  std::size_t stack = 0;
  const auto built = build_app_context_on_thread([&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    return build_app_context({}, "https://127.0.0.1:9/latest.json");
  });
  ASSERT_TRUE(built);
  EXPECT_EQ(built->window.title, "Mesalo");
  EXPECT_GE(stack, 8u * 1024 * 1024);

  const auto failed = build_app_context_on_thread([]() -> AppContext { throw std::runtime_error("boom"); });
  ASSERT_FALSE(failed);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(report_context_failure(), 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), failed.error() + "\n");
}

// The real exit: the process ends with the code at once, standard streams flushed, while a
// thread is still busy and without running exit handlers or static destructors.
TEST(ProcessExitDeathTest, EndsAtOnceWithTheCode) {
  // The threadsafe style runs the statement in a fresh copy of the test binary, which is needed
  // because the statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Seeing "last words" from a fully buffered stderr shows the buffers were flushed; not seeing
  // the atexit text shows exit handlers were skipped.
  EXPECT_EXIT(
      {
        std::atexit([] { std::fputs("exit handler ran", stderr); });
        std::thread([] { std::this_thread::sleep_for(std::chrono::hours(1)); }).detach();
        static char buffer[256];
        std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
        std::fputs("last words", stderr);
        system_process().exit_now(0);
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(HasSubstr("last words"), ::testing::Not(HasSubstr("ran"))));
}

}  // namespace
}  // namespace mesalo::desktop
