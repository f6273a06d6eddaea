#pragma once
// Look-ups of this computer's row and of its restaurant. Both read the body whatever the
// status and answer nothing for every shape but an array whose first element holds the
// wanted text (an expired token gets an error object, which gives nothing).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "backend/answers.hpp"
#include "support/http_client.hpp"
#include "support/service_settings.hpp"

namespace mesalo::backend {

// GET `url` with the session; the text `key` of the answer's first row, read whatever the status.
std::optional<std::string> fetch_first_row_text(const HttpClient& client, const ServiceSettings& settings,
                                                std::string_view access_token, std::string url,
                                                std::string_view key);

// GET "{base}/rest/v1/computers?select=id&token=eq.{pairing_token}"
std::optional<std::string> fetch_computer_id(const HttpClient& client, const ServiceSettings& settings,
                                             std::string_view access_token, std::string_view pairing_token);

// The same request, telling a failed look-up (transport, a status from 400 to 599, a body that
// is not JSON) from an answer that holds no row, so the order loop can look again later.
std::expected<std::optional<std::string>, Failure> look_up_computer_id(const HttpClient& client,
                                                                       const ServiceSettings& settings,
                                                                       std::string_view access_token,
                                                                       std::string_view pairing_token);

// GET "{base}/rest/v1/computers?select=tenant_id&id=eq.{computer_id}"
std::optional<std::string> fetch_tenant_id(const HttpClient& client, const ServiceSettings& settings,
                                           std::string_view access_token, std::string_view computer_id);

}  // namespace mesalo::backend
