/*
 * Keeps one process-wide map from query keys to steady-clock deadlines, guarded by a mutex. mute
 * sets a deadline, is_muted compares it with the injected clock, and the free functions reach the
 * single static instance.
 */
#include "backend/query_backoff.hpp"

#include <fmt/format.h>

#include "state/log.hpp"

namespace mesalo::backend {

bool QueryBackoff::is_muted(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto found = deadlines_.find(key);
  // An expired entry stays in the map and reads as not muted until a later mute overwrites it.
  return found != deadlines_.end() && now_() < found->second;
}

void QueryBackoff::mute(std::string_view key, int status) {
  // Any other status, such as 500, leaves the key untouched.
  if (status != 400 && status != 404) return;
  {
    std::lock_guard lock(mutex_);
    deadlines_.insert_or_assign(std::string(key), now_() + kQueryMuteFor);
  }
  // Logged after the lock is released.
  state::log_info(fmt::format("[painel] {}: indisponível no servidor ({}); tento de novo em 10 min.", key, status));
}

QueryBackoff& process_query_backoff() {
  // A function-local static is built once, and C++ makes that first use thread-safe.
  static QueryBackoff backoff;
  return backoff;
}

bool is_painel_query_muted(std::string_view key) {
  return process_query_backoff().is_muted(key);
}

void mute_painel_query(std::string_view key, int status) {
  process_query_backoff().mute(key, status);
}

}  // namespace mesalo::backend
