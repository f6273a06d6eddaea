#include "support/wake_flag.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "support/clock.hpp"

namespace mesalo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WakeFlag, ARaiseEndsTheSleepWaitingForItEveryTime) {
  // Ping-pong: each raise comes while the sleeper is about to wait or waiting. A lost wake-up
  // holds its round for the whole limit, far beyond what a round takes; the first one ends it.
  constexpr auto kLimit = 5s;
  constexpr int kRounds = 300;
  WakeFlag flag(false);
  std::atomic<int> taken{0};
  std::atomic<bool> ended{false};
  std::optional<int> slow_round;
  std::thread sleeper_thread([&] {
    ThreadSleeper sleeper;
    for (int round = 0; round < kRounds && !slow_round; ++round) {
      auto began = Clock::now();
      while (!flag.load() && Clock::now() - began < kLimit) sleeper.sleep_until_raised(flag, kLimit);
      if (Clock::now() - began >= kLimit / 2) slow_round = round;
      flag.store(false);
      taken = round + 1;
    }
    ended = true;
  });
  for (int round = 0; round < kRounds && !ended; ++round) {
    flag = true;
    while (taken.load() <= round && !ended) std::this_thread::yield();
  }
  sleeper_thread.join();
  EXPECT_FALSE(slow_round) << "round " << slow_round.value_or(-1) << " slept through its raise";
  EXPECT_EQ(taken.load(), kRounds);
}

}  // namespace
}  // namespace mesalo
