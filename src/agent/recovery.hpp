#pragma once
// Taking over the printers (with their stations) of a replaced computer of the same
// restaurant: the offer, with the printers this computer can reach marked, and the takeover.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "printers/open_byte_sink.hpp"
#include "state/app_handle.hpp"
#include "state/backend_records.hpp"
#include "support/json.hpp"
#include "support/runtime.hpp"
#include "support/service_settings.hpp"

namespace mesalo::agent {

inline constexpr std::string_view kRecoveryRetry = "Não foi possível recuperar as impressoras. Tente de novo.";
inline constexpr std::string_view kRecoveryRefused = "Não foi possível recuperar as impressoras.";

// The first computer of an answer {"ok":true,"computadores":[...]} that has a text id and a
// `printers` array holding at least one printer with a text name and address; nothing for
// every other shape.
std::optional<state::RecoveryCandidate> read_recovery_candidate(const json::Json& answer);

// The computer offered for recovery, its printers marked `encontrada` by the presence check
// (run on the blocking pool), or nothing on any failure.
std::optional<state::RecoveryCandidate> find_recovery_candidate(
    const ServiceSettings& settings, Runtime& runtime = shared_runtime(),
    const printers::PrinterDevices& devices = printers::system_printer_devices());

// The command: the candidate's JSON form, or JSON null. Never an error.
json::Json listar_recuperacao(const ServiceSettings& settings, Runtime& runtime = shared_runtime(),
                              const printers::PrinterDevices& devices = printers::system_printer_devices());

// The command: {"impressoras":n,"pedidos_na_fila":n} once the backend gave this computer the
// other's printers; then this computer's printer list is refreshed and only after it
// PRINTERS_CHANGED and RECHECK_PRINTERS are raised, so the monitor's next pass is the newest
// word. Errors: "Nenhum computador pareado.", the sign-in's text, "Sem conexão com a Mesalo.",
// "Não foi possível recuperar as impressoras. Tente de novo." (status outside 2xx), "Resposta
// inválida da Mesalo." (body not JSON), the backend's `error` text or "Não foi possível
// recuperar as impressoras." (refused).
std::expected<json::Json, std::string> recuperar_impressoras(state::AppHandle& app, const ServiceSettings& settings,
                                                             std::string_view computer_id);

}  // namespace mesalo::agent
