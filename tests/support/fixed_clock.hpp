#pragma once
// Clock and sleeper seams for tests: a clock that reads what the test sets, a sleeper that only
// notes what it was asked.
#include <chrono>
#include <cstdint>
#include <vector>

#include "support/clock.hpp"

namespace mesalo::testing {

class FixedClock : public Clock {
 public:
  explicit FixedClock(std::int64_t unix_seconds = 0) { set(unix_seconds); }
  void set(std::int64_t unix_seconds) {
    now_ = std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds));
  }
  std::chrono::system_clock::time_point now() const override { return now_; }

 private:
  std::chrono::system_clock::time_point now_;
};

class RecordingSleeper : public Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds duration) override { sleeps.push_back(duration); }
  std::vector<std::chrono::milliseconds> sleeps;
};

}  // namespace mesalo::testing
