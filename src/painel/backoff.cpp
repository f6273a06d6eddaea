/*
 * Keeps one process-wide map from key to mute deadline, guarded by its own mutex. Muting writes
 * now plus 600 s, replacing any earlier deadline. The check copies the deadline under the lock and
 * compares it outside. Expired entries stay in the map until they are overwritten or reset.
 */
#include "painel/backoff.hpp"

#include <map>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "state/log.hpp"
#include "support/http_client.hpp"

namespace mesalo::painel {
namespace {

struct MutedUntil {
  std::mutex mutex;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> until;
};

MutedUntil& painel_muted_until() {
  static MutedUntil map;
  return map;
}

}  // namespace

bool is_painel_query_muted(std::string_view key, std::chrono::steady_clock::time_point now) {
  auto& map = painel_muted_until();
  std::chrono::steady_clock::time_point until;
  {
    std::lock_guard lock(map.mutex);
    auto found = map.until.find(key);
    // A key that was never muted is not muted.
    if (found == map.until.end()) return false;
    until = found->second;
  }
  return now < until;
}

bool mute_painel_query(std::string_view key, int status, std::chrono::steady_clock::time_point now) {
  // For example, 500 or 429 leave the key as it is and log nothing.
  if (status != 400 && status != 404) return false;
  auto& map = painel_muted_until();
  {
    std::lock_guard lock(map.mutex);
    // A new 404 on a muted key pushes its deadline out again.
    map.until.insert_or_assign(std::string(key), now + kMuteFor);
  }
  state::log_info(fmt::format("[painel] {}: indisponível no servidor ({}); tento de novo em 10 min.", key,
                              status_text(status)));
  return true;
}

void reset_painel_backoff_for_tests() {
  auto& map = painel_muted_until();
  std::lock_guard lock(map.mutex);
  map.until.clear();
}

}  // namespace mesalo::painel
