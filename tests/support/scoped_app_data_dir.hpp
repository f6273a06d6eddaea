#pragma once
// Points the application's local data folder at a test folder (or makes it unresolvable) for
// the lifetime of the object.
#include <filesystem>

#include "state/app_data_dir.hpp"
#include "support/temp_dir.hpp"

namespace mesalo::testing {

class ScopedAppDataDir {
 public:
  // A fresh temporary folder's "com.mesalo.desktop" (not created yet, as on a first start).
  ScopedAppDataDir() : dir_(temp_.path() / "com.mesalo.desktop") { state::override_app_data_dir(dir_); }
  ~ScopedAppDataDir() { state::clear_app_data_dir_override(); }
  ScopedAppDataDir(const ScopedAppDataDir&) = delete;
  ScopedAppDataDir& operator=(const ScopedAppDataDir&) = delete;

  // The data folder; its parent is the temporary folder.
  const std::filesystem::path& path() const { return dir_; }

 private:
  TempDir temp_;
  std::filesystem::path dir_;
};

// The data folder cannot be resolved while this object lives.
class ScopedNoAppDataDir {
 public:
  ScopedNoAppDataDir() { state::override_app_data_dir(std::nullopt); }
  ~ScopedNoAppDataDir() { state::clear_app_data_dir_override(); }
  ScopedNoAppDataDir(const ScopedNoAppDataDir&) = delete;
  ScopedNoAppDataDir& operator=(const ScopedNoAppDataDir&) = delete;
};

}  // namespace mesalo::testing
