#pragma once
// A sleeper that returns at once and notes every wait it was asked for; a test can hook what
// "happens meanwhile".
#include <chrono>
#include <functional>
#include <vector>

#include "support/clock.hpp"

namespace mesalo::testing {

class RecordingSleeper final : public Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration);
    if (meanwhile) meanwhile();
  }
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void()> meanwhile;
};

}  // namespace mesalo::testing
