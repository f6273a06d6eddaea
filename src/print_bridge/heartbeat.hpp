#pragma once
// Tells the backend this computer is running and learns whether its pairing still holds.
#include <string_view>

#include "support/http_client.hpp"
#include "support/service_settings.hpp"

namespace mesalo::print_bridge {

// POST "{base}/rest/v1/rpc/heartbeat_computer" with the publishable key as the bearer. False
// only when the answer is an object whose `ok` is false: every failure counts as paired.
bool send_heartbeat(const HttpClient& client, const ServiceSettings& settings,
                    std::string_view pairing_token);

}  // namespace mesalo::print_bridge
