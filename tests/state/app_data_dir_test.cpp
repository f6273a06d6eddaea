/*
 * Checks how the data folder is resolved from an injected environment, and how the test override
 * redirects both the folder and the file paths built under it.
 */
#include "state/app_data_dir.hpp"

#include <map>

#include <gtest/gtest.h>

#include "support/scoped_app_data_dir.hpp"

namespace mesalo::state {
namespace {

// std::less<> lets find take the string_view name without building a std::string.
EnvLookup env_of(std::map<std::string, std::string, std::less<>> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(AppDataDir, FollowsXdgDataHomeThenHome) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    std::optional<std::filesystem::path> expected;
  };
  // An absolute XDG_DATA_HOME wins. An empty or relative one falls back to HOME/.local/share, and
  // with neither usable the result is nullopt.
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/dados"}, {"HOME", "/home/caixa"}}, "/dados/com.mesalo.desktop"},
      {{{"HOME", "/home/caixa"}}, "/home/caixa/.local/share/com.mesalo.desktop"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/caixa"}}, "/home/caixa/.local/share/com.mesalo.desktop"},
      {{{"XDG_DATA_HOME", "relativo"}, {"HOME", "/home/caixa"}},
       "/home/caixa/.local/share/com.mesalo.desktop"},
      {{{"XDG_DATA_HOME", "/dados"}}, "/dados/com.mesalo.desktop"},
      {{}, std::nullopt},
      {{{"HOME", ""}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(app_data_dir_from(env_of(c.env)), c.expected);
}

TEST(AppDataDir, TestOverrideAndFileNames) {
  {
    testing::ScopedAppDataDir data;
    EXPECT_EQ(app_data_dir(), data.path());
    EXPECT_EQ(pairing_path(), data.path() / "pairing.json");
    EXPECT_EQ(settings_path(), data.path() / "settings.json");
  }
  // Once the override ends, the folder comes from the process environment again.
  EXPECT_EQ(app_data_dir(), app_data_dir_from(process_env));
}

}  // namespace
}  // namespace mesalo::state
