#pragma once
// Dashboard tables and columns the backend does not have (yet): after an answer 400 or 404
// for a query key, requests under that key are skipped for 10 minutes. One process-wide map,
// shared by the order loop's test poll, the dashboard-request loop and the printer monitor.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace mesalo::backend {

inline constexpr std::chrono::seconds kQueryMuteFor{600};

class QueryBackoff {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  explicit QueryBackoff(Now now = [] { return std::chrono::steady_clock::now(); }) : now_(std::move(now)) {}

  // True while the key's deadline lies ahead.
  bool is_muted(std::string_view key) const;
  // For 400 and 404 only: mutes the key for 600 s from now and logs
  // "[painel] {key}: indisponível no servidor ({status}); tento de novo em 10 min.".
  void mute(std::string_view key, int status);

 private:
  Now now_;
  mutable std::mutex mutex_;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> deadlines_;
};

QueryBackoff& process_query_backoff();

bool is_painel_query_muted(std::string_view key);
void mute_painel_query(std::string_view key, int status);

}  // namespace mesalo::backend
