/*
 * Tests drive single automatic-update passes and the sleeping loop around them, using a scripted
 * update service, a switchable install-blocking policy, a manual clock and a recording app handle
 * over a temporary data folder and log file. A pass is expected to stop early without opening any
 * client when automatic updating is switched off, installs are blocked, the window already holds
 * the install ticket, printing happened under 30 minutes ago, or failed items are waiting.
 * Otherwise it checks the service, downloads, and then must answer a go-ahead question that looks
 * at those conditions again. The fixture resets update state and print signals on both sides of
 * every test.
 */
#include "update/auto_loop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "print_bridge/signals.hpp"
#include "state/local_files.hpp"
#include "support/file_contents.hpp"
#include "support/manual_clock.hpp"
#include "support/recording_app_handle.hpp"
#include "support/recording_sleeper.hpp"
#include "support/scoped_app_data_dir.hpp"
#include "support/scoped_log_file.hpp"
#include "update/state.hpp"

namespace mesalo::update {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The update service as the loop sees it: what it offers, and a journal of what it was asked.
struct ScriptedService {
  // Version that check() offers; resetting it makes check() report nothing newer.
  std::optional<std::string> offered = "0.2.8";
  // When set, check() fails with an HTTP 503 text; install_error instead fails
  // download_and_install after the progress call and the meanwhile hook, before any go-ahead
  // question.
  bool check_fails = false;
  std::optional<std::string> install_error;
  // Runs between the "download" and the go-ahead question.
  std::function<void()> while_downloading;

  // Journal: clients counts services opened through open_client, checks counts check() calls,
  // failing ones included.
  int clients = 0;
  int checks = 0;
  // installed holds each version actually installed; go_aheads holds every go-ahead answer in the
  // order given.
  std::vector<std::string> installed;
  std::vector<bool> go_aheads;
};

class ScriptedUpdateService final : public UpdateService {
 public:
  explicit ScriptedUpdateService(ScriptedService& script) : script_(script) {}
  // Counts the call first, then fails, reports nothing newer, or offers the scripted version with
  // a fixed URL and signature.
  std::expected<std::optional<UpdateRelease>, std::string> check() override {
    ++script_.checks;
    if (script_.check_fails) return std::unexpected("HTTP 503 Service Unavailable");
    if (!script_.offered) return std::nullopt;
    return UpdateRelease{*script_.offered, "https://127.0.0.1/p", "sig"};
  }
  // Reports one full chunk (10 of 10), runs the meanwhile hook, then fails or asks for the
  // go-ahead; the hook runs before the question, so tests can change conditions after the download
  // and see whether the pass notices. A false answer gives CalledOff and records no install.
  std::expected<InstallOutcome, std::string> download_and_install(const UpdateRelease& release,
                                                                  const ChunkProgress& progress,
                                                                  const GoAhead& go_ahead) override {
    if (progress) progress(10, 10);
    if (script_.while_downloading) script_.while_downloading();
    if (script_.install_error) return std::unexpected(*script_.install_error);
    bool go = go_ahead();
    script_.go_aheads.push_back(go);
    if (!go) return InstallOutcome::CalledOff;
    script_.installed.push_back(release.version);
    return InstallOutcome::Installed;
  }

 private:
  // Every service opened shares the fixture's journal, so counts add up across clients; the script
  // must outlive them.
  ScriptedService& script_;
};

// Lets a test switch the blocking policy on, or off again, mid-pass.
class SwitchablePolicy final : public InstallBlockingPolicy {
 public:
  bool is_smart_app_control_on() const override { return on; }
  bool on = false;
};

// Unix seconds the manual clock starts at; print times are set relative to it.
constexpr std::int64_t kStart = 1'800'000'000;

class AutoUpdateLoop : public ::testing::Test {
 protected:
  // The data folder must exist because the settings and the attempt marker are written there.
  void SetUp() override {
    reset_update_state_for_tests();
    print_bridge::reset_signals_for_tests();
    std::filesystem::create_directories(data_.path());
  }
  void TearDown() override {
    reset_update_state_for_tests();
    print_bridge::reset_signals_for_tests();
  }

  // Each open_client call bumps clients, so clients == 0 proves a pass ended before contacting the
  // service.
  AutoUpdateServices services() {
    return AutoUpdateServices{
        .app = app_,
        .open_client = [this]() -> std::expected<std::unique_ptr<UpdateService>, std::string> {
          ++script_.clients;
          return std::make_unique<ScriptedUpdateService>(script_);
        },
        .policy = policy_,
        .clock = clock_,
    };
  }

  // Stores kStart - ago as the last print time; a negative ago puts the print after the clock,
  // e.g. -600 stores 1'800'000'600.
  void printed_seconds_ago(std::int64_t ago) {
    print_bridge::LAST_PRINT_AT.store(static_cast<std::uint64_t>(kStart - ago));
  }

  // Sets fila on the second of two printers; the tests expect any nonzero value to count as failed
  // items waiting.
  void set_fila(std::int64_t fila) {
    app_.status().mutate([fila](state::BridgeStatus& status) {
      status.printers.resize(2);
      status.printers[1].fila = fila;
    });
  }

  // Text of atualizacao-tentada.txt, which the tests expect to hold the version of an attempted
  // install; nullopt when the file is absent.
  std::optional<std::string> marker() const {
    return testing::read_file_if_present(data_.path() / "atualizacao-tentada.txt");
  }

  testing::ScopedAppDataDir data_;
  testing::ScopedLogFile log_;
  testing::RecordingAppHandle app_;
  testing::ManualClock clock_ = testing::ManualClock::at_unix_seconds(kStart);
  SwitchablePolicy policy_;
  ScriptedService script_;
};

TEST_F(AutoUpdateLoop, FirstPassInstallsAfterFifteenMinutesWhenNothingHasPrinted) {
  testing::RecordingSleeper sleeper;
  int passes = 0;
  // The predicate answers true once and false afterwards, so exactly one sleep and one pass run;
  // the single 900 s sleep shows the loop sleeps before each pass.
  run_auto_update_loop(services(), sleeper, [&] { return passes++ < 1; });

  EXPECT_THAT(sleeper.sleeps, ElementsAre(seconds(900)));
  EXPECT_THAT(script_.installed, ElementsAre("0.2.8"));
  EXPECT_THAT(log_.messages(), ElementsAre("[updater] Quiet for 30 min — installing 0.2.8 automatically.",
                                           "[updater] Instalando a versão 0.2.8"));
  EXPECT_EQ(marker(), "0.2.8");
  // Nothing reaches the window and the pending version is left alone.
  EXPECT_THAT(app_.summaries(), IsEmpty());
  EXPECT_EQ(read_pending_update(), std::nullopt);
}

TEST_F(AutoUpdateLoop, WaitsForThirtyQuietMinutes) {
  struct Case {
    std::int64_t printed_ago;
    bool installs;
  };
  // Boundary at 1800 s: 1799 s since the print is still busy, 1800 s installs.
  for (Case c : {Case{1799, false}, Case{1800, true}, Case{1801, true}, Case{0, false},
                 // The clock moved back behind the last print.
                 Case{-600, false}}) {
    SCOPED_TRACE(c.printed_ago);
    // A fresh script per case, so clients counts only this case's pass.
    script_ = ScriptedService{};
    printed_seconds_ago(c.printed_ago);
    AutoUpdatePass pass = run_auto_update_pass(services());
    EXPECT_EQ(pass, c.installs ? AutoUpdatePass::Installed : AutoUpdatePass::Busy);
    EXPECT_EQ(script_.clients, c.installs ? 1 : 0);
  }
}

TEST_F(AutoUpdateLoop, QuietnessFollowsTheClockAcrossPasses) {
  printed_seconds_ago(0);
  testing::RecordingSleeper sleeper;
  // Each sleep moves the clock 900 s: the first pass sees 900 s since the print (busy), the second
  // 1800 s (installs).
  sleeper.meanwhile = [&] { clock_.advance(seconds(900)); };
  int passes = 0;
  // Stops once something installs, with 10 passes as an upper bound.
  run_auto_update_loop(services(), sleeper, [&] { return script_.installed.empty() && passes++ < 10; });
  // 900 s after the print the kitchen is not yet quiet; 1,800 s after it is.
  EXPECT_THAT(sleeper.sleeps, ElementsAre(seconds(900), seconds(900)));
  EXPECT_THAT(script_.installed, ElementsAre("0.2.8"));
}

TEST_F(AutoUpdateLoop, FailedItemsWaitingBlockTheInstallHoweverQuiet) {
  printed_seconds_ago(100'000);
  // One waiting item keeps the pass busy even 100'000 s after the last print.
  set_fila(1);
  EXPECT_EQ(run_auto_update_pass(services()), AutoUpdatePass::Busy);
  EXPECT_EQ(script_.clients, 0);
  set_fila(0);
  EXPECT_EQ(run_auto_update_pass(services()), AutoUpdatePass::Installed);
}

TEST_F(AutoUpdateLoop, SwitchedOffMeansSilence) {
  // The second argument is the automatic-updating switch; with the policy also on the pass still
  // answers Off and logs nothing, so the switch is looked at before the policy.
  ASSERT_TRUE(state::save_settings(true, false));
  policy_.on = true;
  EXPECT_EQ(run_auto_update_pass(services()), AutoUpdatePass::Off);
  EXPECT_EQ(script_.clients, 0);
  EXPECT_THAT(log_.messages(), IsEmpty());
}

TEST_F(AutoUpdateLoop, ABlockingPolicyLogsOnePassLineAndAsksNothing) {
  policy_.on = true;
  EXPECT_EQ(run_auto_update_pass(services()), AutoUpdatePass::Blocked);
  // A second blocked pass logs the same line again.
  EXPECT_EQ(run_auto_update_pass(services()), AutoUpdatePass::Blocked);
  EXPECT_EQ(script_.clients, 0);
  const std::string line =
      "[updater] Controle Inteligente de Aplicativos ligado: atualização automática suspensa.";
  EXPECT_THAT(log_.messages(), ElementsAre(line, line));
}

TEST_F(AutoUpdateLoop, NothingNewerOrAFailedCheckIsSilent) {
  script_.offered.reset();
  EXPECT_EQ(run_auto_update_pass(services()), AutoUpdatePass::NothingToInstall);
  script_.offered = "0.2.8";
  script_.check_fails = true;
  EXPECT_EQ(run_auto_update_pass(services()), AutoUpdatePass::NothingToInstall);
  // Both passes did reach check(), so a failed check is treated as nothing newer.
  EXPECT_EQ(script_.checks, 2);
  EXPECT_THAT(log_.messages(), IsEmpty());
  EXPECT_EQ(marker(), std::nullopt);
}

TEST_F(AutoUpdateLoop, LooksAgainRightBeforeInstalling) {
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::string why;  // the reason the last log line gives
  };
  const Case cases[] = {
      {"a ticket printed", [&] { printed_seconds_ago(0); }, "Pedidos chegaram"},
      {"a ticket failed", [&] { set_fila(2); }, "Pedidos chegaram"},
      {"switched off", [&] { ASSERT_TRUE(state::save_settings(true, false)); },
       "Atualização automática desligada"},
      {"installs blocked", [&] { policy_.on = true; }, "Controle Inteligente de Aplicativos ligado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = ScriptedService{};
    // The hook changes one condition between the download and the go-ahead.
    script_.while_downloading = c.meanwhile;
    // Removing the log file leaves only this case's lines in messages().
    std::filesystem::remove(log_.file());

    EXPECT_EQ(run_auto_update_pass(services()), AutoUpdatePass::CalledOff);

    EXPECT_THAT(script_.go_aheads, ElementsAre(false));
    EXPECT_THAT(script_.installed, IsEmpty());
    EXPECT_EQ(marker(), std::nullopt);
    EXPECT_THAT(log_.messages(), ElementsAre("[updater] Quiet for 30 min — installing 0.2.8 automatically.",
                                             "[updater] Instalando a versão 0.2.8",
                                             "[updater] " + c.why + ": a versão 0.2.8 fica para depois."));
    // Quiet again for the next case.
    printed_seconds_ago(100'000);
    set_fila(0);
    policy_.on = false;
    ASSERT_TRUE(state::save_settings(true, true));
  }
}

// The marker is already written when the install fails, and stays.
TEST_F(AutoUpdateLoop, AFailedInstallIsLoggedAndKeepsTheMarker) {
  script_.install_error = "HTTP 404 Not Found";
  EXPECT_EQ(run_auto_update_pass(services()), AutoUpdatePass::Failed);
  EXPECT_EQ(marker(), "0.2.8");
  EXPECT_EQ(log_.messages().back(), "ERRO [updater] Automatic install failed: HTTP 404 Not Found");
}

TEST_F(AutoUpdateLoop, LeavesARolledBackVersionAloneUntilANewerOneAppears) {
  // A remembered rolled-back version is skipped with no marker; a newer offer installs normally.
  remember_rolled_back_version("0.2.8");
  EXPECT_EQ(run_auto_update_pass(services()), AutoUpdatePass::RolledBack);
  EXPECT_THAT(script_.installed, IsEmpty());
  EXPECT_EQ(marker(), std::nullopt);

  script_.offered = "0.2.9";
  EXPECT_EQ(run_auto_update_pass(services()), AutoUpdatePass::Installed);
  EXPECT_THAT(script_.installed, ElementsAre("0.2.9"));
}

TEST_F(AutoUpdateLoop, EndsItsPassWhileTheWindowInstalls) {
  // Holding the ticket stands in for an install started from the window.
  auto window_install = InstallTicket::try_take();
  EXPECT_EQ(run_auto_update_pass(services()), AutoUpdatePass::InstallRunning);
  EXPECT_EQ(script_.clients, 0);
  EXPECT_EQ(marker(), std::nullopt);
}

TEST_F(AutoUpdateLoop, AClockBefore1970IsNeverQuiet) {
  // At -5000 s the clock is treated as never quiet.
  clock_.set(std::chrono::system_clock::time_point(seconds(-5000)));
  EXPECT_EQ(run_auto_update_pass(services()), AutoUpdatePass::Busy);
}

}  // namespace
}  // namespace mesalo::update
