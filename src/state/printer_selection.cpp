/*
 * Parses the `selections` argument into PrinterSelection records. read_printer_selections walks
 * the array and hands each object element to read_by_key and each array element to
 * read_by_position. Both readers go through store_field, which maps a field index 0..7 to its
 * member and its JSON reader, so the two forms check types in the same way. The first element that
 * fails ends the whole read, and the records already built are dropped.
 */
#include "state/printer_selection.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace mesalo::state {

using json::Json;

namespace {

// The expected type named in the error for an element that is neither an object nor an array.
constexpr std::string_view kExpectedStruct = "struct PrinterSelection";
constexpr std::string_view kExpectedEightElements = "struct PrinterSelection with 8 elements";
constexpr std::size_t kFieldCount = 8;
// Below this position a short array reports its own length; from it on, it reports the missing
// position (see read_by_position).
constexpr std::size_t kRequiredLeadingPositions = 5;  // id to praca_id

// The error text comes from json::invalid_type, which names the expected "a string".
std::expected<std::string, std::string> read_text(const Json& value) {
  if (!value.is_string()) return std::unexpected(json::invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Null gives an empty optional; any other non-string value is the same type error read_text gives.
std::expected<std::optional<std::string>, std::string> read_optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  auto text = read_text(value);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

std::expected<bool, std::string> read_flag(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(json::invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// Writes `target` only on success, so a failed field leaves the record untouched and its error is
// passed on unchanged.
template <class T>
std::expected<void, std::string> assign(T& target, std::expected<T, std::string> value) {
  if (!value) return std::unexpected(std::move(value).error());
  target = std::move(*value);
  return {};
}

// Stores one field's value by its position in the record; the error of a value of the wrong
// type.
std::expected<void, std::string> store_field(PrinterSelection& record, std::size_t field, const Json& value) {
  // Callers pass only 0..7, so the default case is position 7, `keep`.
  switch (field) {
    case 0:
      return assign(record.id, read_optional_text(value));
    case 1:
      return assign(record.name, read_text(value));
    case 2:
      return assign(record.connection, read_text(value));
    case 3:
      return assign(record.address, read_text(value));
    case 4:
      return assign(record.praca_id, read_optional_text(value));
    case 5:
      return assign(record.praca_original, read_optional_text(value));
    case 6:
      return assign(record.testado, read_flag(value));
    default:
      return assign(record.keep, read_flag(value));
  }
}

constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "id", "name", "connection", "address", "praca_id", "praca_original", "testado", "keep"};
// In the object form id, praca_id, praca_original and testado may be absent and keep their
// defaults (none, none, none, false).
constexpr std::array<bool, kFieldCount> kFieldRequired = {false, true, true, true, false, false, false, true};

std::expected<PrinterSelection, std::string> read_by_key(const Json& object) {
  PrinterSelection record;
  std::array<bool, kFieldCount> seen{};
  // A key that matches none of the eight names is skipped without error.
  for (const auto& [key, value] : object.items()) {
    for (std::size_t field = 0; field < kFieldCount; ++field) {
      if (key != kFieldNames[field]) continue;
      seen[field] = true;
      if (auto stored = store_field(record, field, value); !stored) return std::unexpected(stored.error());
    }
  }
  // Missing fields are checked only after every key is read, so a wrongly typed value is reported
  // before a missing field.
  for (std::size_t field = 0; field < kFieldCount; ++field) {
    if (kFieldRequired[field] && !seen[field]) {
      return std::unexpected(fmt::format("missing field `{}`", kFieldNames[field]));
    }
  }
  return record;
}

std::expected<PrinterSelection, std::string> read_by_position(const Json& array) {
  const std::size_t length = array.size();
  PrinterSelection record;
  for (std::size_t field = 0; field < kFieldCount; ++field) {
    if (field >= length) {
      // praca_original and testado may be left out; every other position is required.
      if (field == 5 || field == 6) continue;
      // Traced: ["a"] stops at position 1 and reports "invalid length 1"; an array of 5, 6 or 7
      // elements passes positions 5 and 6 and stops at 7, reporting "invalid length 7".
      std::size_t reported = field < kRequiredLeadingPositions ? length : field;
      return std::unexpected(fmt::format("invalid length {}, expected {}", reported, kExpectedEightElements));
    }
    if (auto stored = store_field(record, field, array[field]); !stored)
      return std::unexpected(stored.error());
  }
  // Checked after all eight positions are stored, so a type error comes first; with 9 valid
  // elements the message is "invalid length 9, expected fewer elements in array".
  if (length > kFieldCount) {
    return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", length));
  }
  return record;
}

}  // namespace

std::expected<std::vector<PrinterSelection>, std::string> read_printer_selections(const Json& selections) {
  // A value that is not an array is refused as a whole, with "a sequence" as the expected type.
  if (!selections.is_array()) return std::unexpected(json::invalid_type(selections, "a sequence"));
  std::vector<PrinterSelection> records;
  for (const Json& element : selections) {
    // Strings, numbers, booleans and null as elements all take the third branch and fail.
    std::expected<PrinterSelection, std::string> record =
        element.is_object()  ? read_by_key(element)
        : element.is_array() ? read_by_position(element)
                             : std::unexpected(json::invalid_type(element, kExpectedStruct));
    if (!record) return std::unexpected(record.error());
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace mesalo::state
