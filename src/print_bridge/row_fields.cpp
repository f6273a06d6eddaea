/*
 * Typed readers over a JSON row, each built on at_path, which walks nested keys and stops at the
 * first step that fails. The typed readers then refuse values of the wrong kind instead of
 * converting them.
 */
#include "print_bridge/row_fields.hpp"

#include "support/text.hpp"

namespace mesalo::print_bridge {

const json::Json* at_path(const json::Json& row, std::initializer_list<std::string_view> path) {
  const json::Json* value = &row;
  for (std::string_view key : path) {
    // json::member yields null for a missing key and for a value that is not an object, and either
    // case ends the walk.
    value = json::member(*value, key);
    if (!value) return nullptr;
  }
  return value;
}

std::optional<std::string> text_at(const json::Json& row, std::initializer_list<std::string_view> path) {
  const json::Json* value = at_path(row, path);
  // A number or null at the path gives nothing here; it is never turned into text.
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::int64_t> i64_at(const json::Json& row, std::initializer_list<std::string_view> path) {
  const json::Json* value = at_path(row, path);
  return value ? json::as_i64(*value) : std::nullopt;
}

std::optional<double> number_at(const json::Json& row, std::initializer_list<std::string_view> path) {
  const json::Json* value = at_path(row, path);
  return value ? json::as_f64(*value) : std::nullopt;
}

std::optional<std::string> trimmed_text_at(const json::Json& row,
                                           std::initializer_list<std::string_view> path) {
  auto value = text_at(row, path);
  if (!value) return std::nullopt;
  std::string_view trimmed = text::trim(*value);
  // "  " trims to nothing and gives nothing, while " Mesa 4 " gives "Mesa 4".
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace mesalo::print_bridge
