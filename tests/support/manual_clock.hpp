#pragma once
// A Clock that reads whatever the test set, and moves only when the test moves it.
#include <chrono>
#include <mutex>

#include "support/clock.hpp"

namespace mesalo::testing {

class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point start = {}) : now_(start) {}
  static ManualClock at_unix_seconds(std::int64_t seconds) {
    return ManualClock(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
  }

  std::chrono::system_clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void set(std::chrono::system_clock::time_point t) {
    std::lock_guard lock(mutex_);
    now_ = t;
  }
  void advance(std::chrono::system_clock::duration step) {
    std::lock_guard lock(mutex_);
    now_ += step;
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
};

}  // namespace mesalo::testing
