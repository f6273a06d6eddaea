#pragma once
// Keeps the computer awake while asked: holds a logind "sleep:idle" block inhibitor, taken
// over the system bus (org.freedesktop.login1.Manager.Inhibit). The inhibitor lasts while its
// file descriptor is open; releasing closes it.
//
// Taking it is an asynchronous bus call: the thread that asks (the GUI thread) never waits for
// the bus. Everything runs on that one thread: requests are made there and answered from its
// main context, in the order they were made.
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace mesalo::shell {

struct SleepInhibitorState;

class SleepInhibitor {
 public:
  // The system's answer to one request: nothing, or the reason it refused.
  using Done = std::function<void(std::expected<void, std::string>)>;

  SleepInhibitor();
  // Releases the inhibitor. A request still waiting for the bus is never answered: nobody is
  // left to hear it, and a descriptor that arrives for it is closed at once.
  ~SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // true: take the inhibitor (nothing to ask when it is held already); false: release it.
  // Returns at once; `done` is called exactly once, once every earlier request is answered and
  // the system has answered this one (at once when there is nothing to ask).
  void keep_awake(bool awake, Done done);

 private:
  // Shared with the bus call under way, which may end after the inhibitor.
  std::shared_ptr<SleepInhibitorState> state_;
};

}  // namespace mesalo::shell
