/*
 * Checks that load_service_settings takes its values from a lookup function and falls back to the
 * build defaults.
 */
#include "support/service_settings.hpp"

#include <map>

#include <gtest/gtest.h>

#include "config/build_settings.hpp"

namespace mesalo {
namespace {

TEST(ServiceSettings, EnvironmentOverridesBuildDefaults) {
  // std::less<> lets find take the string_view name directly.
  std::map<std::string, std::string, std::less<>> env = {
      {"MESALO_BACKEND_URL", "http://127.0.0.1:5555//"},
      {"MESALO_API_KEY", "chave-de-teste"},
      {"MESALO_DASHBOARD_HOST", ""},  // empty: the default stays
  };
  // A name not in the map answers nullopt, which stands for an unset environment variable.
  auto lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  ServiceSettings s = load_service_settings(lookup);
  // The test expects the trailing slashes of the backend URL to be dropped.
  EXPECT_EQ(s.backend_url, "http://127.0.0.1:5555");
  EXPECT_EQ(s.api_key, "chave-de-teste");
  EXPECT_EQ(s.dashboard_host, build_settings::dashboard_host);
  EXPECT_EQ(s.computer_email_domain, build_settings::computer_email_domain);
  EXPECT_EQ(s.update_manifest_url, build_settings::update_manifest_url);
}

}  // namespace
}  // namespace mesalo
