/*
 * Builds the service settings by taking each build-time default unless the given lookup yields a
 * non-empty value for its variable, and strips trailing slashes from the backend address; the
 * update key comes from the build alone.
 */
#include "support/service_settings.hpp"

#include <cstdlib>

#include "config/build_settings.hpp"

namespace mesalo {

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

namespace {

std::string setting(const EnvLookup& env, std::string_view name, const char* build_default) {
  // A variable set to an empty string counts as unset, so the build default is used.
  if (auto value = env(name); value && !value->empty()) return *value;
  return build_default;
}

std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

ServiceSettings load_service_settings(const EnvLookup& env) {
  return ServiceSettings{
      .backend_url =
          without_trailing_slashes(setting(env, "MESALO_BACKEND_URL", build_settings::backend_url)),
      .api_key = setting(env, "MESALO_API_KEY", build_settings::api_key),
      .computer_email_domain =
          setting(env, "MESALO_COMPUTER_EMAIL_DOMAIN", build_settings::computer_email_domain),
      .dashboard_host = setting(env, "MESALO_DASHBOARD_HOST", build_settings::dashboard_host),
      .update_manifest_url = setting(env, "MESALO_UPDATE_MANIFEST_URL", build_settings::update_manifest_url),
  };
}

std::string_view update_public_key() {
  return build_settings::update_pubkey;
}

}  // namespace mesalo
