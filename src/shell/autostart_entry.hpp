#pragma once
// Start at login through the XDG autostart folder: a desktop entry
// "$XDG_CONFIG_HOME/autostart/mesalo-impressao.desktop" (else ~/.config/autostart/...) that
// starts the program with no arguments. Written atomically; never removed by the program. A
// program run from an install root is started through the root's `current` link, so the entry
// follows updates.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/service_settings.hpp"

namespace mesalo::shell {

// The entry's path; nothing when neither XDG_CONFIG_HOME (absolute) nor HOME gives a folder.
std::expected<std::filesystem::path, std::string> autostart_entry_path(const EnvLookup& env = process_env);

// `program` written as the Exec key's value: one quoted argument, with the desktop entry
// escapes. Paths holding control characters cannot be written.
std::expected<std::string, std::string> desktop_exec_value(std::string_view program);

// The entry's text for `program`.
std::expected<std::string, std::string> autostart_entry_text(std::string_view program);

// Enabled for `program` when the entry exists, does not disable itself (Hidden=true or
// X-GNOME-Autostart-enabled=false) and starts `program`. An entry that starts another program
// (an earlier version's path) is not.
std::expected<bool, std::string> autostart_enabled(const std::filesystem::path& entry,
                                                  std::string_view program);

// Writes the entry for `program` (created folders 0700, the file 0644).
std::expected<void, std::string> enable_autostart(const std::filesystem::path& entry, std::string_view program);

// The running program's own path (/proc/self/exe).
std::expected<std::string, std::string> own_program_path();

// The program to start at login for the program at `running` (a real path): <root>/current/
// bin/mesalo-impressao when it runs from an install root, else `running` itself.
std::string login_program_path(const std::filesystem::path& running);

}  // namespace mesalo::shell
