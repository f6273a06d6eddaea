/*
 * Real-time implementations of the clock and sleeper seams, and the conversion to whole Unix
 * seconds.
 */
#include "support/clock.hpp"

#include <thread>

#include "support/wake_flag.hpp"

namespace mesalo {

void ThreadSleeper::sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

// The wait's answer is ignored: the call returns at the limit or once the flag is raised.
void ThreadSleeper::sleep_until_raised(WakeFlag& flag, std::chrono::milliseconds limit) {
  (void)flag.wait_for(limit);
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point t) {
  // floor rounds toward the past: 1.9 s gives 1, and -0.5 s gives -1, which the next line turns
  // into 0.
  auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

const Clock& system_clock() {
  // Built on the first call and shared by every caller afterwards.
  static const SystemClock clock;
  return clock;
}

}  // namespace mesalo
