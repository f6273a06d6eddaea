#pragma once
// The diagnostic log: "mesalo-impressao.log" in the "logs" folder of the local data folder,
// one time-stamped line per event, rotated to "mesalo-impressao.log.1" beyond 2 MiB.
// Logging never fails its caller: every failure inside is silent.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/clock.hpp"

namespace mesalo::state {

// A log file larger than this is rotated before the next line; one of exactly this size is not.
inline constexpr std::uintmax_t kLogRotationSize = 2'097'152;

// Creates `log_folder` (and missing parents, failures ignored) and, the first time only, fixes
// the process's log path to `log_folder`/mesalo-impressao.log. Later calls change nothing.
void init_log_file(const std::filesystem::path& log_folder);

// The log path once init_log_file has run; nothing before.
std::optional<std::filesystem::path> log_path();
// The rotated copy beside the log file ("mesalo-impressao.log.1"); nothing before init.
std::optional<std::filesystem::path> rotated_log_path();

// Appends "{time stamp} {message}\n" to the log file under the process-wide log lock, after
// rotating a file larger than kLogRotationSize. Opens and closes the file for every line.
// Before init_log_file the line is dropped. Every control character of the message (C0 with
// CR, LF and TAB, DEL, C1, U+2028, U+2029) is written as a blank: one call, one line.
void append_log_line(std::string_view message, const Clock& clock = system_clock());

// "YYYY-MM-DD HH:MM:SSZ" in UTC for whole seconds since 1970 (proleptic Gregorian calendar,
// at least four year digits).
std::string format_log_timestamp(std::uint64_t unix_seconds);

// Forgets the log path so a test can call init_log_file again.
void reset_log_file_for_tests();

}  // namespace mesalo::state
