#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_logind.hpp"
#include "shell/desktop_ports_impl.hpp"
#include "shell/gui_thread.hpp"
#include "support/scoped_log_file.hpp"
#include "support/temp_dir.hpp"
#include "system_bus_address.hpp"

namespace mesalo::shell {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Points the system bus at a socket nobody listens on, for the test's lifetime.
class NoSystemBus {
 private:
  testing::TempDir folder_;
  testing::SystemBusAddress address_{"unix:path=" + (folder_.path() / "no-bus").string()};
};

// The test thread plays the GUI thread: its main context is where the bus answers arrive, and
// the test runs it by hand.
class LogindPowerTest : public ::testing::Test {
 protected:
  void SetUp() override { mark_gui_thread(); }

  // Each answer as "{name} ok" or "{name} error:{text}", in the order they came.
  desktop::PowerPort::Done record(std::string name) {
    return [this, name = std::move(name)](std::expected<void, std::string> outcome) {
      answers.push_back(name + (outcome ? " ok" : " error:" + outcome.error()));
    };
  }

  // Runs the main context until `done` holds. Each round waits for the next event; a slow
  // timer only wakes a round that nothing else would, so a missing event fails the test
  // instead of hanging it.
  template <class Predicate>
  bool run_until(Predicate done) {
    bool woken = false;
    const guint backstop = g_timeout_add_seconds(
        30,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_CONTINUE;
        },
        &woken);
    for (int round = 0; round < 100000 && !done() && !woken; ++round) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(backstop);
    return done();
  }

  // Runs what is ready now, without waiting: late or repeated answers would show up here.
  static void run_ready() {
    for (int round = 0; round < 1000 && g_main_context_iteration(nullptr, FALSE); ++round) {
    }
  }

  std::vector<std::string> answers;
};

TEST_F(LogindPowerTest, WithoutASystemBusKeepingAwakeFailsOnceAndIsLogged) {
  NoSystemBus no_bus;
  testing::ScopedLogFile log;
  LogindPower power;
  power.set_keep_awake(true, record("awake"));
  ASSERT_TRUE(run_until([&] { return !answers.empty(); }));
  run_ready();
  ASSERT_THAT(answers, ElementsAre(StartsWith("awake error:")));
  const std::string reason = answers[0].substr(std::string("awake error:").size());
  EXPECT_FALSE(reason.empty());
  EXPECT_THAT(log.messages(),
              ElementsAre(StartsWith("ERRO [energia] não consegui manter o computador acordado: " + reason)));
  // Allowing sleep again asks nothing of the system.
  power.set_keep_awake(false, record("sleep"));
  ASSERT_TRUE(run_until([&] { return answers.size() == 2; }));
  run_ready();
  EXPECT_THAT(answers, ElementsAre(StartsWith("awake error:"), "sleep ok"));
  EXPECT_EQ(log.messages().size(), 1u);
}

TEST_F(LogindPowerTest, TheWindowsThreadGoesOnWhileLogindTakesItsTime) {
  testing::FakeLogind logind;
  LogindPower power;
  power.set_keep_awake(true, record("awake"));
  // Back already, while logind holds the call: the same thread now serves logind's side.
  ASSERT_TRUE(run_until([&] { return logind.waiting() == 1; }));
  run_ready();
  EXPECT_THAT(answers, ElementsAre());

  testing::InhibitorWatch inhibitor = logind.grant();
  ASSERT_TRUE(run_until([&] { return !answers.empty(); }));
  EXPECT_FALSE(inhibitor.released(0));
  // Asking again while it is held asks nothing; allowing sleep lets the inhibitor go.
  power.set_keep_awake(true, record("awake again"));
  power.set_keep_awake(false, record("sleep"));
  ASSERT_TRUE(run_until([&] { return answers.size() == 3; }));
  run_ready();
  EXPECT_THAT(answers, ElementsAre("awake ok", "awake again ok", "sleep ok"));
  EXPECT_TRUE(inhibitor.released(30000));
  EXPECT_EQ(logind.asked(), 1u);
}

TEST_F(LogindPowerTest, RequestsTakeEffectInTheOrderTheyWereMade) {
  testing::ScopedLogFile log;
  testing::FakeLogind logind;
  auto power = std::make_unique<LogindPower>();
  // Made faster than logind answers: each waits for the one before.
  power->set_keep_awake(true, record("1 awake"));
  power->set_keep_awake(false, record("2 sleep"));
  power->set_keep_awake(true, record("3 awake"));
  power->set_keep_awake(true, record("4 awake"));
  ASSERT_TRUE(run_until([&] { return logind.waiting() == 1; }));
  run_ready();
  EXPECT_THAT(answers, ElementsAre());

  testing::InhibitorWatch first = logind.grant();
  ASSERT_TRUE(run_until([&] { return logind.asked() == 2 && logind.waiting() == 1; }));
  EXPECT_THAT(answers, ElementsAre("1 awake ok", "2 sleep ok"));
  EXPECT_TRUE(first.released(30000));

  logind.refuse("Permission denied");
  ASSERT_TRUE(run_until([&] { return logind.asked() == 3 && logind.waiting() == 1; }));
  ASSERT_THAT(answers, SizeIs(3));
  EXPECT_THAT(answers[2], AllOf(StartsWith("3 awake error:"), HasSubstr("Permission denied")));
  EXPECT_THAT(log.messages(),
              ElementsAre(AllOf(StartsWith("ERRO [energia] não consegui manter o computador acordado: "),
                                HasSubstr("Permission denied"))));

  testing::InhibitorWatch last = logind.grant();
  ASSERT_TRUE(run_until([&] { return answers.size() == 4; }));
  run_ready();
  EXPECT_EQ(answers[3], "4 awake ok");
  EXPECT_FALSE(last.released(0));
  // The program's end lets it go.
  power.reset();
  EXPECT_TRUE(last.released(30000));
}

TEST_F(LogindPowerTest, ABusThatGoesAwayDuringTheCallIsAnsweredOnce) {
  testing::ScopedLogFile log;
  auto logind = std::make_unique<testing::FakeLogind>();
  LogindPower power;
  power.set_keep_awake(true, record("awake"));
  ASSERT_TRUE(run_until([&] { return logind->waiting() == 1; }));
  logind.reset();
  ASSERT_TRUE(run_until([&] { return !answers.empty(); }));
  run_ready();
  EXPECT_THAT(answers, ElementsAre(StartsWith("awake error:")));
  EXPECT_THAT(log.messages(), SizeIs(1));
}

}  // namespace
}  // namespace mesalo::shell
