#pragma once
// The process's one BridgeStatus behind one mutex. The lock is held only to copy the record or
// to change fields: tray rebuilds, events, notifications, requests and printing happen after
// it is released.
#include <atomic>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "state/bridge_status.hpp"

namespace mesalo::state {

class SharedStatus {
 public:
  SharedStatus() = default;
  explicit SharedStatus(BridgeStatus initial) : status_(std::move(initial)) {}
  SharedStatus(const SharedStatus&) = delete;
  SharedStatus& operator=(const SharedStatus&) = delete;

  // A deep copy of the whole record.
  BridgeStatus copy() const {
    std::lock_guard lock(mutex_);
    return status_;
  }

  // Runs `change(BridgeStatus&)` under the lock and answers what it returns. `change` must only
  // touch fields and copy; it must not call out (tray, events, network).
  template <class Change>
  std::invoke_result_t<Change, BridgeStatus&> mutate(Change&& change) {
    std::lock_guard lock(mutex_);
    HolderMark mark(holder_);
    return std::forward<Change>(change)(status_);
  }

  // Replaces the whole record (the printer-list refresh).
  void replace(BridgeStatus fresh) {
    mutate([&](BridgeStatus& status) { status = std::move(fresh); });
  }

  // True while the calling thread is inside mutate(). Lets fakes check that calls out (tray,
  // events, notifications) are made with the lock released.
  bool held_by_current_thread() const { return holder_.load() == std::this_thread::get_id(); }

 private:
  struct HolderMark {
    explicit HolderMark(std::atomic<std::thread::id>& holder) : holder_(holder) {
      holder_.store(std::this_thread::get_id());
    }
    ~HolderMark() { holder_.store(std::thread::id()); }
    HolderMark(const HolderMark&) = delete;
    HolderMark& operator=(const HolderMark&) = delete;
    std::atomic<std::thread::id>& holder_;
  };

  mutable std::mutex mutex_;
  std::atomic<std::thread::id> holder_{};
  BridgeStatus status_;
};

}  // namespace mesalo::state
