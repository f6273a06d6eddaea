#pragma once
// Pairing this computer with a restaurant's account by a code from the dashboard: the preview
// of what the code connects to, and its redemption.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "state/app_handle.hpp"
#include "state/local_files.hpp"
#include "support/json.hpp"
#include "support/service_settings.hpp"

namespace mesalo::agent {

struct PairingPreview {
  bool ok = false;
  std::optional<std::string> error{};
  std::optional<std::string> motivo{};
  std::optional<std::string> tenant_nome{};
  std::optional<std::string> endereco{};
  bool operator==(const PairingPreview&) const = default;
};

// {"ok","error","motivo","tenant_nome","endereco"}, absent values as null.
json::Json pairing_preview_json(const PairingPreview& preview);

struct ConnectResult {
  std::size_t impressoras = 0;
  bool operator==(const ConnectResult&) const = default;
};

// {"impressoras":N}
json::Json connect_result_json(const ConnectResult& result);

// Starts a new order loop for the pairing just saved (the caller spawns it and keeps no handle).
using BridgeStarter = std::function<void(const state::StoredPairing&)>;

// Asks the backend what the trimmed code would connect to. Always a preview: a transport
// failure gives "Sem conexão com a Mesalo.", an answer that is not JSON "Não foi possível
// verificar o código.".
PairingPreview preview_pairing(const ServiceSettings& settings, std::string_view code);

// Redeems the trimmed code, proves the new credential signs in, saves it to pairing.json,
// refreshes the printer list and starts a new order loop through `start_bridge`. Fails, before
// anything local changes, with the redemption's or the sign-in's text; once saved it always
// succeeds (with 0 printers when the later reads fail). Saving and starting the loop happen
// under one process-wide lock, so two overlapping calls leave the stored pairing and the
// newest loop agreeing.
std::expected<ConnectResult, std::string> connect_computer(state::AppHandle& app,
                                                           const ServiceSettings& settings,
                                                           std::string_view code,
                                                           const BridgeStarter& start_bridge);

}  // namespace mesalo::agent
