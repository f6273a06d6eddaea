#pragma once
// The service settings: build-time defaults (CMake cache variables) that the environment
// may override when the program starts.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mesalo {

struct ServiceSettings {
  std::string backend_url;            // MESALO_BACKEND_URL, no trailing slash
  std::string api_key;                // MESALO_API_KEY
  std::string computer_email_domain;  // MESALO_COMPUTER_EMAIL_DOMAIN
  std::string dashboard_host;         // MESALO_DASHBOARD_HOST
  std::string update_manifest_url;    // MESALO_UPDATE_MANIFEST_URL
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Reads the process environment.
std::optional<std::string> process_env(std::string_view name);

// The build-time defaults, each replaced by its environment variable when that is set and
// not empty.
ServiceSettings load_service_settings(const EnvLookup& env = process_env);

// The update public key; a build-time setting only.
std::string_view update_public_key();

}  // namespace mesalo
