/*
 * Holds the process's self-update state: two mutex-guarded optional strings for the pending and
 * failed versions, an atomic flag behind InstallTicket, and a marker file on disk.
 * write_update_marker stores the version about to be installed; at the next start
 * conferir_tentativa reads and deletes the marker, compares it with the running version and, if
 * the install did not happen, stores that version in the failed slot.
 */
#include "update/state.hpp"

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "state/app_data_dir.hpp"
#include "state/file_replace.hpp"
#include "state/log.hpp"
#include "support/text.hpp"
#include "update/version.hpp"

namespace mesalo::update {

namespace {

// A value shared between threads; read returns a copy taken under the lock, so callers never hold
// a reference into the guarded string.
struct GuardedText {
  std::mutex mutex;
  std::optional<std::string> value;

  std::optional<std::string> read() {
    std::lock_guard lock(mutex);
    return value;
  }
  void write(std::optional<std::string> text) {
    std::lock_guard lock(mutex);
    value = std::move(text);
  }
};

// Function-local statics are built on first use, so each slot starts empty whichever call reaches
// it first.
GuardedText& pending_update() {
  static GuardedText text;
  return text;
}

GuardedText& failed_update() {
  static GuardedText text;
  return text;
}

std::atomic<bool> install_in_progress{false};

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A stream that went bad during the read yields nothing rather than a truncated text.
  if (in.bad()) return std::nullopt;
  return content;
}

// The install counts as done when the running version ranks at or above the attempted one, build
// metadata included. Attempted "1.2.0+2" with running "1.2.0+1" compares -1 and is a failure;
// attempted "1.2.0" with running "1.2.0+5" compares 1 and passes.
bool install_took_place(std::string_view attempted, std::string_view running) {
  auto a = parse_semver(attempted);
  auto r = parse_semver(running);
  if (a && r) return compare_with_build_metadata(*r, *a) >= 0;
  return attempted == running;
}

}  // namespace

std::optional<std::filesystem::path> update_marker_path() {
  auto dir = state::app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "atualizacao-tentada.txt";
}

void write_update_marker(std::string_view version) {
  if (auto path = update_marker_path()) {
    (void)state::replace_file_contents(*path, version, 0600);
  }
  state::log_info(fmt::format("[updater] Instalando a versão {}", version));
}

void remove_update_marker() {
  if (auto path = update_marker_path()) {
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
  }
}

void conferir_tentativa(std::string_view running_version) {
  auto path = update_marker_path();
  if (!path) return;
  auto content = read_whole_file(*path);
  if (!content || !text::is_valid_utf8(*content)) return;
  std::error_code ignored;
  std::filesystem::remove(*path, ignored);

  // Surrounding whitespace, such as a trailing newline, is dropped before comparing.
  std::string attempted(text::trim(*content));
  if (install_took_place(attempted, running_version)) return;
  state::log_error(
      fmt::format("[updater] A versão {} não foi instalada; ainda na {}.", attempted, running_version));
  failed_update().write(std::move(attempted));
}

std::optional<std::string> read_pending_update() {
  return pending_update().read();
}

void set_pending_update(std::optional<std::string> version) {
  pending_update().write(std::move(version));
}

std::optional<std::string> read_failed_update() {
  return failed_update().read();
}

std::optional<InstallTicket> InstallTicket::try_take() {
  // exchange returns the previous value, so only the caller that turns the flag from false to true
  // gets a ticket.
  if (install_in_progress.exchange(true)) return std::nullopt;
  return InstallTicket();
}

// Placing a ticket into the optional moves it; clearing held_ here keeps the moved-from ticket's
// destructor from releasing the flag.
InstallTicket::InstallTicket(InstallTicket&& other) noexcept : held_(other.held_) {
  other.held_ = false;
}

InstallTicket::~InstallTicket() {
  if (held_) install_in_progress.store(false);
}

void reset_update_state_for_tests() {
  pending_update().write(std::nullopt);
  failed_update().write(std::nullopt);
  install_in_progress.store(false);
}

}  // namespace mesalo::update
