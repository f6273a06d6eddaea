#pragma once
// The one way the dashboard's tables are polled: a GET with the session that honours the
// back-off of its key.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_client.hpp"
#include "support/json.hpp"
#include "support/service_settings.hpp"

namespace mesalo::painel {

struct PollRows {
  // The rows answered; empty for a muted key, a refusal, a body that is not JSON and any JSON
  // value that is not an array.
  json::Json rows = json::Json::array();
  // The HTTP client's text when the request got no answer.
  std::optional<std::string> transport_error{};
};

// Skips the request while `key` is muted; hands a status outside 200 to 299 to the back-off.
PollRows poll_guarded(const HttpClient& client, const ServiceSettings& settings,
                      std::string_view access_token, std::string_view key, std::string url,
                      std::chrono::steady_clock::time_point now);

}  // namespace mesalo::painel
