#pragma once
// Strict JSON: compact output in field order, a reader that refuses what the local files and
// backend answers must not hold, and integer readers that tell integers from floats.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mesalo::json {

using Json = nlohmann::ordered_json;

// Compact text (no blanks, no line breaks), keys in insertion order. Invalid UTF-8 inside a
// text is replaced by U+FFFD instead of throwing.
std::string dump(const Json& value);

// Arrays and objects nested deeper than this are refused while reading.
inline constexpr std::size_t kMaxDepth = 128;

struct ReadOptions {
  bool reject_duplicate_keys = true;
};

// Parses one JSON value surrounded only by blanks, tabs, CR and LF. A UTF-8 byte-order mark,
// trailing text, a NUL byte anywhere, invalid UTF-8, nesting deeper than kMaxDepth and (by
// default) a key repeated within one object are errors. Time is linear in the text's length.
std::expected<Json, std::string> parse_strict(std::string_view text, ReadOptions options = {});

// Lenient parse for answers whose shape alone decides: nothing when the text is not JSON or is
// nested deeper than kMaxDepth; a repeated key keeps its first place and its last value.
std::optional<Json> parse_lenient(std::string_view text);

// Integer readers. Only numbers written without fraction or exponent count: 2.0 is not an
// integer. Values outside the target range give nothing.
std::optional<std::int64_t> as_i64(const Json& value);
std::optional<std::uint64_t> as_u64(const Json& value);
std::optional<std::uint32_t> as_u32(const Json& value);
// Any JSON number converted to double.
std::optional<double> as_f64(const Json& value);

// Member access that treats a non-object as having no keys.
const Json* member(const Json& object, std::string_view key);
// The text of `key` when it holds a JSON string.
std::optional<std::string> string_member(const Json& object, std::string_view key);

// How a value is named in reading errors, e.g. `integer \`5\``, `string "x"`, `null`, `map`.
std::string describe_unexpected(const Json& value);
// "invalid type: {unexpected}, expected {expected}".
std::string invalid_type(const Json& value, std::string_view expected);

}  // namespace mesalo::json
