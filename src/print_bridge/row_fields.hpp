#pragma once
// Field readings shared by the order loop's row readers: a key inside a value that is not an
// object counts as absent, and so does every key below it.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace mesalo::print_bridge {

// The value at the end of a path of keys, or nothing when any step is missing or not an object.
const json::Json* at_path(const json::Json& row, std::initializer_list<std::string_view> path);

std::optional<std::string> text_at(const json::Json& row, std::initializer_list<std::string_view> path);
// A JSON integer within the signed 64-bit range (written without fraction or exponent).
std::optional<std::int64_t> i64_at(const json::Json& row, std::initializer_list<std::string_view> path);
// Any JSON number, as a double.
std::optional<double> number_at(const json::Json& row, std::initializer_list<std::string_view> path);
// A text trimmed of Unicode white space; nothing when it is not a text or trims to nothing.
std::optional<std::string> trimmed_text_at(const json::Json& row,
                                           std::initializer_list<std::string_view> path);

}  // namespace mesalo::print_bridge
