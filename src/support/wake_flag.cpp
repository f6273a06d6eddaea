#include "support/wake_flag.hpp"

namespace mesalo {

bool WakeFlag::exchange(bool raised) {
  bool was;
  {
    // Under the lock, so a waiter that has just found the flag down is already waiting when
    // the notification comes.
    std::lock_guard lock(mutex_);
    was = raised_.exchange(raised);
  }
  if (raised) raised_cv_.notify_all();
  return was;
}

bool WakeFlag::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return raised_cv_.wait_for(lock, limit, [this] { return raised_.load(); });
}

}  // namespace mesalo
