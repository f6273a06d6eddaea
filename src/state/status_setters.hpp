#pragma once
// Changes to the shared status record that the window and the tray must hear about.
#include <optional>
#include <string>

#include "state/app_handle.hpp"

namespace mesalo::state {

inline constexpr std::string_view kBridgeStatusEvent = "bridge-status";
inline constexpr std::string_view kTestePainelEvent = "teste-painel";

// Stores a new problem. When it differs from the one held: rebuilds the tray from a copy,
// emits "bridge-status" with the copy and, on a change into PareamentoRevogado, notifies
// "Computador desconectado". The same value again does nothing at all.
void set_problema(AppHandle& app, Problema problema);

// Marks a changed printer selection as under verification. No event, no tray rebuild.
void set_verificando(AppHandle& app);

// Replaces (or clears) the label of the dashboard test print under way, then emits
// "teste-painel" with a null payload. Neither the tray nor "bridge-status" is touched.
void set_teste_painel(AppHandle& app, std::optional<std::string> label);

}  // namespace mesalo::state
