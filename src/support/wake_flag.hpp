#pragma once
// A flag that other threads raise to cut a wait short: a loop that has nothing to do until its
// next period, or until it is asked, sleeps in wait_for instead of looking at the flag again
// and again. Reads and writes are sequentially consistent, as std::atomic's defaults are.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace mesalo {

class WakeFlag {
 public:
  explicit WakeFlag(bool raised) : raised_(raised) {}
  WakeFlag(const WakeFlag&) = delete;
  WakeFlag& operator=(const WakeFlag&) = delete;

  bool load() const { return raised_.load(); }
  explicit operator bool() const { return load(); }
  // Raising it wakes every thread waiting for it.
  void store(bool raised) { (void)exchange(raised); }
  WakeFlag& operator=(bool raised) {
    store(raised);
    return *this;
  }
  bool exchange(bool raised);

  // Waits until the flag is raised or `limit` has passed; answers whether it is raised.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  std::atomic<bool> raised_;
  std::mutex mutex_;
  std::condition_variable raised_cv_;
};

}  // namespace mesalo
