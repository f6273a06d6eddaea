#include "state/log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "state/private_folder.hpp"
#include "support/civil_date.hpp"
#include "support/text.hpp"

namespace mesalo::state {

namespace {

constexpr std::string_view kLogFileName = "mesalo-impressao.log";

struct LogPath {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
};

LogPath& process_log_path() {
  static LogPath instance;
  return instance;
}

// Serialises whole appends (rotation check, rotation, open, write, close) within the process.
std::mutex& log_lock() {
  static std::mutex instance;
  return instance;
}

std::filesystem::path rotated_copy_of(const std::filesystem::path& log_file) {
  std::filesystem::path rotated = log_file;
  rotated += ".1";
  return rotated;
}

void rotate_if_too_large(const std::filesystem::path& log_file) {
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(log_file, ec);
  if (ec || size <= kLogRotationSize) return;
  // rename() replaces an older rotated copy; a failure leaves the line to the current file.
  std::rename(log_file.c_str(), rotated_copy_of(log_file).c_str());
}

void write_ignoring_errors(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void init_log_file(const std::filesystem::path& log_folder) {
  (void)create_private_folders(log_folder);
  LogPath& state = process_log_path();
  std::lock_guard lock(state.mutex);
  if (!state.path) state.path = log_folder / kLogFileName;
}

std::optional<std::filesystem::path> log_path() {
  LogPath& state = process_log_path();
  std::lock_guard lock(state.mutex);
  return state.path;
}

std::optional<std::filesystem::path> rotated_log_path() {
  auto path = log_path();
  if (!path) return std::nullopt;
  return rotated_copy_of(*path);
}

void append_log_line(std::string_view message, const Clock& clock) {
  auto path = log_path();
  if (!path) return;
  std::lock_guard lock(log_lock());
  rotate_if_too_large(*path);
  int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Messages carry outside text (printer names, ticket numbers, error texts): control characters
  // become blanks here, once, so no message can end its line early or forge the next one.
  std::string line =
      fmt::format("{} {}\n", format_log_timestamp(unix_seconds(clock.now())), text::single_line(message));
  write_ignoring_errors(fd, line);
  ::close(fd);
}

std::string format_log_timestamp(std::uint64_t unix_seconds) {
  const std::uint64_t second_of_day = unix_seconds % 86'400;
  const CivilDate date = civil_from_days(static_cast<std::int64_t>(unix_seconds / 86'400));
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}Z", date.year, date.month, date.day,
                     second_of_day / 3'600, second_of_day % 3'600 / 60, second_of_day % 60);
}

void reset_log_file_for_tests() {
  LogPath& state = process_log_path();
  std::lock_guard lock(state.mutex);
  state.path.reset();
}

}  // namespace mesalo::state
