#pragma once
// The window's update commands and the check at start-up. Each takes its collaborators: the
// application handle, the source of update clients and the install-blocking policy.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "state/app_handle.hpp"
#include "support/json.hpp"
#include "update/policy.hpp"
#include "update/service.hpp"

namespace mesalo::update {

inline constexpr std::string_view kUpdateAvailableEvent = "update-available";
inline constexpr std::string_view kUpdateProgressEvent = "update-progress";
inline constexpr std::string_view kInstallBusyText = "Uma atualização já está sendo instalada.";

// Checks once; logs the outcome, and for a newer release stores it as the pending version,
// emits "update-available" and shows the notification "Atualização disponível".
void check_update_at_start(state::AppHandle& app, const UpdateClientSource& open_client);

// The newer version found (stored as the pending one), or nothing (the pending one emptied);
// the tray is rebuilt either way.
std::expected<std::optional<std::string>, std::string> check_for_updates(
    state::AppHandle& app, const UpdateClientSource& open_client);

// Installs the release a fresh check finds, sending "update-progress" per received chunk. On
// success the process ends inside; a return without error answers nothing.
std::expected<void, std::string> install_update(state::AppHandle& app, const UpdateClientSource& open_client,
                                                const InstallBlockingPolicy& policy);

// The bodies of the three synchronous commands.
std::optional<std::string> get_pending_update();
std::optional<std::string> atualizacao_falhou();
// (atualizacao_bloqueada is in update/policy.hpp.)

// The payload of "update-progress" after `downloaded` bytes of `total`: null without a total,
// 0 for a total of 0, else downloaded / total * 100 truncated (in the unsigned 32-bit range).
json::Json progress_payload(std::uint64_t downloaded, std::optional<std::uint64_t> total);

}  // namespace mesalo::update
