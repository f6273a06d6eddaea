// The process-wide back-off of the dashboard's tables.
#include "painel/backoff.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scoped_log_file.hpp"

namespace mesalo::painel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

struct BackoffTest : ::testing::Test {
  BackoffTest() { reset_painel_backoff_for_tests(); }
  ~BackoffTest() override { reset_painel_backoff_for_tests(); }
  testing::ScopedLogFile log;
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::time_point(10h);
};

TEST_F(BackoffTest, OnlyNotFoundAndBadRequestMute) {
  struct Case {
    int status;
    bool mutes;
    const char* line;
  };
  const std::vector<Case> cases = {
      {404, true,
       "[painel] impressao_testes: indisponível no servidor (404 Not Found); tento de novo em 10 min."},
      {400, true,
       "[painel] impressao_testes: indisponível no servidor (400 Bad Request); tento de novo em 10 min."},
      {401, false, nullptr},
      {403, false, nullptr},
      {500, false, nullptr},
      {503, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    reset_painel_backoff_for_tests();
    auto lines_before = log.messages().size();
    EXPECT_EQ(mute_painel_query(kTestesKey, c.status, t0), c.mutes);
    EXPECT_EQ(is_painel_query_muted(kTestesKey, t0 + 1s), c.mutes);
    auto messages = log.messages();
    if (c.line) {
      ASSERT_EQ(messages.size(), lines_before + 1);
      EXPECT_EQ(messages.back(), c.line);
    } else {
      EXPECT_EQ(messages.size(), lines_before);
    }
  }
}

TEST_F(BackoffTest, AMutingLastsUntilItsInstantExactly) {
  mute_painel_query(kBuscaKey, 404, t0);
  EXPECT_TRUE(is_painel_query_muted(kBuscaKey, t0));
  EXPECT_TRUE(is_painel_query_muted(kBuscaKey, t0 + 599s));
  EXPECT_FALSE(is_painel_query_muted(kBuscaKey, t0 + 600s));
  // Each key on its own.
  for (auto other : {kLogsKey, kTestesKey, kPapelStatusKey})
    EXPECT_FALSE(is_painel_query_muted(other, t0 + 1s));
  // A new muting replaces the instant and logs again.
  mute_painel_query(kBuscaKey, 400, t0 + 600s);
  EXPECT_TRUE(is_painel_query_muted(kBuscaKey, t0 + 1199s));
  EXPECT_EQ(log.messages().size(), 2u);
}

}  // namespace
}  // namespace mesalo::painel
