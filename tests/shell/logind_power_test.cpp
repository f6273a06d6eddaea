#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/desktop_ports_impl.hpp"
#include "support/scoped_log_file.hpp"
#include "support/temp_dir.hpp"

namespace mesalo::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Points the system bus at a socket nobody listens on, for the test's lifetime.
class NoSystemBus {
 public:
  NoSystemBus() {
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) old_ = old;
    const std::string address = "unix:path=" + (folder_.path() / "no-bus").string();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  ~NoSystemBus() {
    if (old_)
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", old_->c_str(), 1);
    else
      ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  NoSystemBus(const NoSystemBus&) = delete;
  NoSystemBus& operator=(const NoSystemBus&) = delete;

 private:
  testing::TempDir folder_;
  std::optional<std::string> old_;
};

TEST(LogindPower, WithoutASystemBusKeepingAwakeFailsAndIsLogged) {
  NoSystemBus no_bus;
  testing::ScopedLogFile log;
  LogindPower power;
  const auto kept = power.set_keep_awake(true);
  ASSERT_FALSE(kept.has_value());
  EXPECT_FALSE(kept.error().empty());
  EXPECT_THAT(
      log.messages(),
      ElementsAre(StartsWith("ERRO [energia] não consegui manter o computador acordado: " + kept.error())));
  // Allowing sleep again asks nothing of the system.
  EXPECT_TRUE(power.set_keep_awake(false).has_value());
  EXPECT_EQ(log.messages().size(), 1u);
}

}  // namespace
}  // namespace mesalo::shell
