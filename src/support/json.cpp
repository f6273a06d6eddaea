/*
 * Wraps the JSON library with the program's reading and writing rules. parse_strict itself rejects
 * a leading byte-order mark and any NUL byte, then hands the text to the bounded builder with the
 * caller's duplicate-key choice. parse_lenient uses the same builder with duplicates allowed and
 * drops the error text. The number readers convert only within the target range, and
 * describe_unexpected and invalid_type word reading errors.
 */
#include "support/json.hpp"

#include <limits>

#include <fmt/format.h>

#include "support/json_builder.hpp"

namespace mesalo::json {

std::string dump(const Json& value) {
  // An indent of -1 selects the single-line form, and false leaves non-ASCII characters unescaped.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::expected<Json, std::string> parse_strict(std::string_view text, ReadOptions options) {
  // The mark is refused only at the very start of the text, before any blank.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return std::unexpected("byte-order mark before the JSON value");
  }
  // The parser takes a NUL byte for the end of the text: "1\0x" would read as 1.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    // The offset counts bytes from the start, so "1\0x" reports offset 1.
    return std::unexpected(fmt::format("NUL byte at offset {}", nul));
  }
  return detail::build_bounded(text, {.reject_duplicate_keys = options.reject_duplicate_keys});
}

std::optional<Json> parse_lenient(std::string_view text) {
  // Duplicates pass here, and any error text is dropped in favour of an empty result.
  auto value = detail::build_bounded(text, {.reject_duplicate_keys = false});
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<std::int64_t> as_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    // Non-negative integers may be stored as unsigned, so 9223372036854775808 lands here and gives
    // nothing.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  // Floats fail both checks, so 2.0 gives nothing.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> as_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    // -1 gives nothing.
    if (v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> as_u32(const Json& value) {
  auto v = as_u64(value);
  // For example, 4294967296 gives nothing, and a negative value already failed in as_u64.
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<double> as_f64(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  // Integers are accepted too; those above 2^53 may lose precision in the conversion.
  return value.get<double>();
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  // The pointer is valid only while object is left unchanged.
  return &*it;
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::string describe_unexpected(const Json& value) {
  // Strings and floats appear in their JSON form, so a string keeps its quotes and escapes: x
  // prints as string "x". The default covers the library's other kinds, such as binary.
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", dump(value));
    case Json::value_t::string:
      return fmt::format("string {}", dump(value));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

}  // namespace mesalo::json
