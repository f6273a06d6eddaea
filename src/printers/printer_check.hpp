#pragma once
// One printer row of the monitor's pass turned into a fresh status entry: the printer asked
// for its state by the kind of its address, one missed connection forgiven, the MAC learned
// or the moved printer followed, the state written back to the backend (each column only when
// due), and the printer's failed kitchen items counted.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "printers/check_services.hpp"
#include "state/bridge_status.hpp"
#include "support/json.hpp"

namespace mesalo::printers {

// The `fila` of a "content-range" value such as "0-0/7": the decimal after the first "/"
// (up to the next "/"), 0 for a missing or malformed value.
std::int64_t fila_from_content_range(const std::optional<std::string>& value);

// Nothing for a row without a text id, name, connection or address (then nothing is probed,
// written or counted). Never reports an error.
std::optional<std::pair<std::size_t, state::PrinterStatus>> check_printer(const CheckServices& services,
                                                                          std::string access_token,
                                                                          const json::Json& row,
                                                                          std::size_t row_index);

}  // namespace mesalo::printers
