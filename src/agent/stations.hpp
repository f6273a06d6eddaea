#pragma once
// The restaurant's active stations, and the saving of the window's printer choices: new
// printer rows, stations attached and detached, test stamps, rows of printers given up.
#include <expected>
#include <string>
#include <vector>

#include "state/app_handle.hpp"
#include "state/backend_records.hpp"
#include "state/printer_selection.hpp"
#include "support/json.hpp"
#include "support/service_settings.hpp"

namespace mesalo::agent {

inline constexpr std::string_view kNotPaired = "Nenhum computador pareado.";
inline constexpr std::string_view kComputerNotFound = "Computador não encontrado.";
inline constexpr std::string_view kSomeChangesNotSaved =
    "Algumas alterações não foram salvas. Tente de novo.";

// The active stations in the backend's order (`ordem`); elements without a text id or nome are
// skipped, an answer that is not an array gives none. Errors: "Nenhum computador pareado.", the
// sign-in's text, or the HTTP client's description of a transport failure or unreadable body.
std::expected<std::vector<state::PracaRecord>, std::string> list_pracas(const ServiceSettings& settings);

// The command's answer: the JSON array of the records.
std::expected<json::Json, std::string> list_pracas_command(const ServiceSettings& settings);

// Writes the selections to the backend one after the other. A printer insert that fails in
// transport or answers a body that is not JSON ends the whole operation with the client's
// description. Every other write that fails (the insert or a station or delete write refused
// or not sent) is noted and the rest goes on; the answer is then "Algumas alterações não foram
// salvas. Tente de novo.". When every selection was handled the status record is marked
// under verification; PRINTERS_CHANGED then RECHECK_PRINTERS are raised then, and also after
// an early end once any write was sent.
std::expected<void, std::string> write_printer_selection(
    state::AppHandle& app, const ServiceSettings& settings,
    const std::vector<state::PrinterSelection>& selections);

// The command: JSON null on success, else the error text.
std::expected<json::Json, std::string> save_printer_selection(
    state::AppHandle& app, const ServiceSettings& settings,
    const std::vector<state::PrinterSelection>& selections);

}  // namespace mesalo::agent
