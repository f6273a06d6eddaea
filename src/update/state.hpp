#pragma once
// The local state of self-update: the update marker (the version an install is about to put
// in place, read back at the next start), the newer version found by the last check, the
// version whose install did not take place, and the one-install-at-a-time flag.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mesalo::update {

// The data folder joined with "atualizacao-tentada.txt"; nothing when it is unresolved.
std::optional<std::filesystem::path> update_marker_path();

// Replaces the marker's content with `version` (the folder is not created; a failure to write
// is ignored), then logs "[updater] Instalando a versão {}" whether or not it was written.
void write_update_marker(std::string_view version);

// Removes the marker; for an install that was called off before anything was installed.
void remove_update_marker();

// Reads and deletes the marker at start-up. When the version it names ranks above
// `running_version` (or, when either text is no semantic version, differs from it), logs
// "[updater] A versão {} não foi instalada; ainda na {}." and remembers that version as failed.
// An unreadable or non-UTF-8 marker is left alone and nothing is reported.
void conferir_tentativa(std::string_view running_version);

// Logs "[updater] A versão {} não foi instalada; ainda na {}." and remembers `attempted` as the
// failed version.
void report_not_installed(std::string attempted, std::string_view running_version);

// The version that was rolled back because it did not come up ("atualizacao-revertida.txt" in
// the data folder, kept across starts). The automatic loop does not install it again.
void remember_rolled_back_version(std::string_view version);
std::optional<std::string> rolled_back_version();

// PENDING_UPDATE: the newer version found by the last check; nothing at start.
std::optional<std::string> read_pending_update();
void set_pending_update(std::optional<std::string> version);

// FAILED_UPDATE: the version whose install did not take place; nothing at start.
std::optional<std::string> read_failed_update();

// Held by whoever installs an update (the window's command or the automatic loop); a second
// attempt while one is held gets nothing.
class InstallTicket {
 public:
  static std::optional<InstallTicket> try_take();
  InstallTicket(InstallTicket&& other) noexcept;
  InstallTicket& operator=(InstallTicket&&) = delete;
  InstallTicket(const InstallTicket&) = delete;
  ~InstallTicket();

 private:
  InstallTicket() = default;
  bool held_ = true;
};

// Puts the process-wide update state back to its value at process start.
void reset_update_state_for_tests();

}  // namespace mesalo::update
