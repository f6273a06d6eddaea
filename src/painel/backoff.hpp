#pragma once
// The process-wide back-off of the dashboard's requests: a table or column that a backend does
// not offer (its request answered 400 or 404) is left alone for ten minutes, and each muting is
// logged once. One map for the whole process, shared by the order loop's test poll, the
// dashboard-request loop and the printer monitor's checks. Time is the monotonic clock's, so
// changing the computer's date changes nothing.
#include <chrono>
#include <string_view>

namespace mesalo::painel {

inline constexpr std::chrono::seconds kMuteFor{600};

// The keys in use.
inline constexpr std::string_view kTestesKey = "impressao_testes";
inline constexpr std::string_view kBuscaKey = "impressao_pedidos_busca";
inline constexpr std::string_view kLogsKey = "impressao_logs_pedidos";
inline constexpr std::string_view kPapelStatusKey = "papel_status";

// True while `key` was muted and its instant lies after `now`.
bool is_painel_query_muted(std::string_view key,
                           std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// For 400 and 404 only: mutes `key` until `now` + 600 s, logs
// "[painel] {key}: indisponível no servidor ({status}); tento de novo em 10 min." and answers
// true. Any other status changes nothing and answers false.
bool mute_painel_query(std::string_view key, int status,
                       std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Empties the map, so each test starts with nothing muted.
void reset_painel_backoff_for_tests();

}  // namespace mesalo::painel
