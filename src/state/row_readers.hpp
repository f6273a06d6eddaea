#pragma once
// Lenient readers of backend rows. A row without a required text gives nothing (the caller
// skips it); an optional field that is absent or of another JSON type takes its default. A
// value that is not an object has no keys.
#include <optional>
#include <string>
#include <vector>

#include "state/backend_records.hpp"
#include "state/bridge_status.hpp"
#include "support/json.hpp"

namespace mesalo::state {

// A `printers` row (id, name, connection, address, colunas, last_printed_at, pracas(nome,
// ativo, ordem)). `fila` 0, `online` true, `estado` absent; `colunas` 48 unless the row holds
// a non-negative integer.
std::optional<PrinterStatus> read_printer_status(const json::Json& row);

// A `pracas` row: id, nome (required) and printer_id.
std::optional<PracaRecord> read_praca_record(const json::Json& row);

// A printer object of a computer offered for recovery: name and address required, connection
// empty when missing, `encontrada` false.
std::optional<RecoveryPrinter> read_recovery_printer(const json::Json& printer);

// The "nome" of each element whose "ativo" is not the boolean false, in array order.
std::vector<std::string> collect_active_praca_names(const json::Json& array);

// The string elements, in order.
std::vector<std::string> collect_strings(const json::Json& array);

// read_recovery_printer of each element, skipping those that give nothing.
std::vector<RecoveryPrinter> collect_recovery_printers(const json::Json& array);

}  // namespace mesalo::state
