#pragma once
// The argument `selections` of save_printer_selection: one record per printer row of the
// window's printer screen, with the manager's decisions.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace mesalo::state {

struct PrinterSelection {
  std::optional<std::string> id{};  // none for a printer not saved yet
  std::string name{};
  std::string connection{};
  std::string address{};
  std::optional<std::string> praca_id{};        // none for "Sem praça"
  std::optional<std::string> praca_original{};  // the station when the screen was loaded
  bool testado = false;
  bool keep = false;  // false removes a saved printer and ignores an unsaved one
  bool operator==(const PrinterSelection&) const = default;
};

// Reads the JSON array of records, each an object (by key; unknown keys skipped) or an array
// (by position, in field order). The first element that fails ends the reading with the JSON
// reader's message, e.g. "missing field `keep`" or "invalid type: string \"true\", expected a
// boolean". A key given twice cannot survive into a parsed value; json::parse_strict refuses
// the text with "duplicate field `{}`".
std::expected<std::vector<PrinterSelection>, std::string> read_printer_selections(
    const json::Json& selections);

}  // namespace mesalo::state
