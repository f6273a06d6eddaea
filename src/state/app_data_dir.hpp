#pragma once
// The application's local data folder: where the pairing, the preferences, the MAC cache, the
// update marker and the log folder live.
#include <filesystem>
#include <optional>

#include "support/service_settings.hpp"

namespace mesalo::state {

// $XDG_DATA_HOME (when set to an absolute path) or else $HOME/.local/share, joined with the
// application identifier. Nothing when neither variable gives a folder.
std::optional<std::filesystem::path> app_data_dir_from(const EnvLookup& env);

// The process's local data folder: the test override when one is set, else app_data_dir_from
// the process environment.
std::optional<std::filesystem::path> app_data_dir();

// The data folder joined with "pairing.json" / "settings.json"; nothing when it is unresolved.
std::optional<std::filesystem::path> pairing_path();
std::optional<std::filesystem::path> settings_path();

// Test seam: while an override is set, app_data_dir() answers it (nullopt: "cannot be
// resolved"). tests/support/scoped_app_data_dir.hpp sets and clears it around a test.
void override_app_data_dir(std::optional<std::filesystem::path> dir);
void clear_app_data_dir_override();

}  // namespace mesalo::state
