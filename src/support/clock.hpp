#pragma once
// Time seams: every timer and time stamp goes through these, so tests can step them.
#include <chrono>
#include <cstdint>

namespace mesalo {

class WakeFlag;

class Clock {
 public:
  virtual ~Clock() = default;
  // The system (wall) clock; may read before 1970.
  virtual std::chrono::system_clock::time_point now() const = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
  // Sleeps up to `limit`, less once `flag` is raised. By default one sleep_for(limit), so a
  // fake that steps time sees the whole wait it was asked for.
  virtual void sleep_until_raised(WakeFlag& /*flag*/, std::chrono::milliseconds limit) { sleep_for(limit); }
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

class ThreadSleeper final : public Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds duration) override;
  void sleep_until_raised(WakeFlag& flag, std::chrono::milliseconds limit) override;
};

// Whole seconds since 1970-01-01 00:00:00 UTC, fraction dropped; 0 for a clock before 1970.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point t);

// The process's system clock.
const Clock& system_clock();

}  // namespace mesalo
