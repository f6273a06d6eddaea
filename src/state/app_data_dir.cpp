/*
 * Resolves the local data folder from the environment, unless a process-wide override is active;
 * an active override replaces that lookup entirely. The override lives in one function-local
 * static guarded by its own mutex, so setting, clearing and reading it from different threads is
 * serialized. The file paths are built at each call from whatever app_data_dir answers then.
 */
#include "state/app_data_dir.hpp"

#include <mutex>

#include "config/app_identity.hpp"

namespace mesalo::state {

namespace {

struct Override {
  std::mutex mutex;
  // `active` is kept apart from `dir` so that an active override holding nullopt still answers
  // "unresolved" instead of falling back to the environment.
  bool active = false;
  std::optional<std::filesystem::path> dir;
};

Override& data_dir_override() {
  static Override instance;
  return instance;
}

std::optional<std::filesystem::path> data_file(std::string_view name) {
  auto dir = app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / name;
}

}  // namespace

std::optional<std::filesystem::path> app_data_dir_from(const EnvLookup& env) {
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory convention says.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute()) {
    return std::filesystem::path(*xdg) / app_identity::identifier;
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share" / app_identity::identifier;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> app_data_dir() {
  {
    Override& o = data_dir_override();
    std::lock_guard lock(o.mutex);
    if (o.active) return o.dir;
  }
  return app_data_dir_from(process_env);
}

std::optional<std::filesystem::path> pairing_path() {
  return data_file("pairing.json");
}
std::optional<std::filesystem::path> settings_path() {
  return data_file("settings.json");
}

void override_app_data_dir(std::optional<std::filesystem::path> dir) {
  Override& o = data_dir_override();
  std::lock_guard lock(o.mutex);
  o.active = true;
  o.dir = std::move(dir);
}

void clear_app_data_dir_override() {
  Override& o = data_dir_override();
  std::lock_guard lock(o.mutex);
  o.active = false;
  o.dir.reset();
}

}  // namespace mesalo::state
