/*
 * Implements the update commands on top of an update client that is opened fresh from
 * `open_client` on every call. Each command opens a client and asks it to check, and it turns any
 * failure into a log line or an error text. The start-up check stores a found release as the
 * pending version, and check_for_updates stores whatever it finds, including nothing.
 * install_update first passes the blocking policy and takes the install ticket, then writes the
 * update marker and downloads and installs, emitting progress events built by progress_payload.
 */
#include "update/commands.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "state/local_files.hpp"
#include "state/log.hpp"
#include "update/state.hpp"

namespace mesalo::update {

void check_update_at_start(state::AppHandle& app, const UpdateClientSource& open_client) {
  auto client = open_client();
  if (!client) {
    state::log_error(fmt::format("[updater] Not available: {}", client.error()));
    return;
  }
  auto found = (*client)->check();
  if (!found) {
    state::log_error(fmt::format("[updater] Check failed: {}", found.error()));
    return;
  }
  // An empty result means no newer release; unlike check_for_updates, this path leaves the stored
  // pending version as it was.
  if (!*found) {
    state::log_info("[updater] Already up to date.");
    return;
  }
  const std::string& version = (*found)->version;
  state::log_info(fmt::format("[updater] Update available: {}", version));
  set_pending_update(version);
  (void)app.emit(kUpdateAvailableEvent, json::Json(version));
  // The text depends on the auto_update setting as it is read at the moment of the check.
  std::string body = state::load_settings().auto_update
                         ? fmt::format("A versão {} será instalada sozinha num momento sem pedidos.", version)
                         : fmt::format("A versão {} da Mesalo Impressão está pronta para instalar.", version);
  (void)app.notify("Atualização disponível", body);
}

std::expected<std::optional<std::string>, std::string> check_for_updates(
    state::AppHandle& app, const UpdateClientSource& open_client) {
  auto client = open_client();
  if (!client) return std::unexpected(fmt::format("Atualizador indisponível: {}", client.error()));
  auto found = (*client)->check();
  if (!found) return std::unexpected(fmt::format("Não foi possível verificar: {}", found.error()));
  std::optional<std::string> version;
  if (*found) version = (*found)->version;
  // An empty `version` clears the stored pending one, so a stale pending version goes away once a
  // check finds nothing; the tray is then rebuilt from a copy of the current status.
  set_pending_update(version);
  app.refresh_tray(app.status().copy());
  return version;
}

std::expected<void, std::string> install_update(state::AppHandle& app, const UpdateClientSource& open_client,
                                                const InstallBlockingPolicy& policy) {
  if (policy.is_smart_app_control_on()) return std::unexpected(std::string(kInstallBlockedText));
  // The ticket is tried only after the policy check, so a blocked install never takes it; failing
  // to take it answers kInstallBusyText.
  auto ticket = InstallTicket::try_take();
  if (!ticket) return std::unexpected(std::string(kInstallBusyText));
  auto client = open_client();
  if (!client) return std::unexpected(fmt::format("Atualizador indisponível: {}", client.error()));
  auto found = (*client)->check();
  if (!found)
    return std::unexpected(fmt::format("Não foi possível verificar a atualização: {}", found.error()));
  if (!*found) return std::unexpected("Nenhuma atualização disponível.");
  const UpdateRelease& release = **found;
  if (auto installable = (*client)->can_install(release); !installable)
    return std::unexpected(fmt::format("Falha ao instalar a atualização: {}", installable.error()));
  // The marker is written only once the release has passed can_install, and before any byte is
  // downloaded.
  write_update_marker(release.version);

  // The running total is kept across callbacks, so each event carries the bytes received so far
  // rather than the size of the chunk; e.g. chunks of 1000 and 500 of a 3000 total emit 33 and
  // then 50.
  std::uint64_t downloaded = 0;
  auto on_chunk = [&app, &downloaded](std::uint64_t chunk, std::optional<std::uint64_t> total) {
    downloaded += chunk;
    (void)app.emit(kUpdateProgressEvent, progress_payload(downloaded, total));
  };
  auto installed = (*client)->download_and_install(release, on_chunk, [] { return true; });
  if (!installed)
    return std::unexpected(fmt::format("Falha ao instalar a atualização: {}", installed.error()));
  return {};
}

std::optional<std::string> get_pending_update() {
  return read_pending_update();
}

std::optional<std::string> atualizacao_falhou() {
  return read_failed_update();
}

json::Json progress_payload(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  if (!total) return nullptr;
  // A total of 0 answers 0 instead of dividing by zero.
  if (*total == 0) return 0;
  double percent = static_cast<double>(downloaded) / static_cast<double>(*total) * 100.0;
  // Received bytes can pass the announced total, e.g. 3000 of 2000 gives 150; the clamp keeps the
  // cast to 32 bits defined, and 512 of 2048 gives 25.0, truncated to 25.
  percent = std::clamp(percent, 0.0, 4294967295.0);
  return static_cast<std::uint32_t>(std::trunc(percent));
}

}  // namespace mesalo::update
