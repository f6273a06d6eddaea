/*
 * Turns backend JSON rows into PrinterStatus, PracaRecord and RecoveryPrinter values. A row
 * missing a required string member gives nothing, and every other member falls back to its
 * default. The collect_ functions apply these readers across an array through elements(), which
 * treats a non-array as empty, so malformed input gives shorter or empty lists rather than errors.
 */
#include "state/row_readers.hpp"

namespace mesalo::state {

using json::Json;

namespace {

// The elements of a JSON array; nothing for any other value.
const Json::array_t& elements(const Json& array) {
  // Lets elements() return a reference for any input without allocating; it lives as long as the
  // process.
  static const Json::array_t none;
  return array.is_array() ? array.get_ref<const Json::array_t&>() : none;
}

}  // namespace

std::optional<PrinterStatus> read_printer_status(const Json& row) {
  // The required members are checked in this order; the first one missing ends the read with
  // nothing.
  auto id = json::string_member(row, "id");
  if (!id) return std::nullopt;
  auto name = json::string_member(row, "name");
  if (!name) return std::nullopt;
  auto connection = json::string_member(row, "connection");
  if (!connection) return std::nullopt;
  auto address = json::string_member(row, "address");
  if (!address) return std::nullopt;

  PrinterStatus printer;
  printer.id = std::move(*id);
  printer.name = std::move(*name);
  printer.connection = std::move(*connection);
  printer.address = std::move(*address);
  printer.last_printed_at = json::string_member(row, "last_printed_at");
  // True only when last_printed_at is present as a string; null or absent gives false.
  printer.has_printed = printer.last_printed_at.has_value();
  if (const Json* pracas = json::member(row, "pracas")) printer.pracas = collect_active_praca_names(*pracas);
  if (const Json* colunas = json::member(row, "colunas")) {
    // When as_u64 refuses the value, colunas keeps the PrinterStatus default.
    if (auto value = json::as_u64(*colunas)) printer.colunas = *value;
  }
  return printer;
}

std::optional<PracaRecord> read_praca_record(const Json& row) {
  auto id = json::string_member(row, "id");
  if (!id) return std::nullopt;
  auto nome = json::string_member(row, "nome");
  if (!nome) return std::nullopt;
  // A missing printer_id leaves the station without a printer, while a missing id or nome drops
  // the row.
  return PracaRecord{std::move(*id), std::move(*nome), json::string_member(row, "printer_id")};
}

std::optional<RecoveryPrinter> read_recovery_printer(const Json& printer) {
  auto name = json::string_member(printer, "name");
  if (!name) return std::nullopt;
  // A missing connection becomes "", whereas a missing name or address drops the printer.
  std::string connection = json::string_member(printer, "connection").value_or("");
  auto address = json::string_member(printer, "address");
  if (!address) return std::nullopt;
  RecoveryPrinter result{std::move(*name), std::move(connection), std::move(*address), {}, false};
  if (const Json* pracas = json::member(printer, "pracas")) result.pracas = collect_strings(*pracas);
  return result;
}

std::vector<std::string> collect_active_praca_names(const Json& array) {
  std::vector<std::string> names;
  for (const Json& praca : elements(array)) {
    const Json* ativo = json::member(praca, "ativo");
    // Only an explicit boolean false hides a station: {"nome":"Bar","ativo":"false"} is kept, and
    // so is one with no "ativo". An element without a string "nome" is skipped.
    if (ativo && ativo->is_boolean() && !ativo->get<bool>()) continue;
    if (auto nome = json::string_member(praca, "nome")) names.push_back(std::move(*nome));
  }
  return names;
}

std::vector<std::string> collect_strings(const Json& array) {
  std::vector<std::string> texts;
  for (const Json& element : elements(array)) {
    // Numbers, nulls and other non-string elements are skipped without error.
    if (element.is_string()) texts.push_back(element.get<std::string>());
  }
  return texts;
}

std::vector<RecoveryPrinter> collect_recovery_printers(const Json& array) {
  std::vector<RecoveryPrinter> printers;
  for (const Json& element : elements(array)) {
    if (auto printer = read_recovery_printer(element)) printers.push_back(std::move(*printer));
  }
  return printers;
}

}  // namespace mesalo::state
