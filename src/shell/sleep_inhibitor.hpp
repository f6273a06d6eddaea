#pragma once
// Keeps the computer awake while asked: holds a logind "sleep:idle" block inhibitor, taken
// over the system bus (org.freedesktop.login1.Manager.Inhibit). The inhibitor lasts while its
// file descriptor is open; releasing closes it.
#include <expected>
#include <string>

namespace mesalo::shell {

class SleepInhibitor {
 public:
  SleepInhibitor() = default;
  ~SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // true: take the inhibitor (nothing when it is held already); false: release it.
  std::expected<void, std::string> keep_awake(bool awake);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace mesalo::shell
