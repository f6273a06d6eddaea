#pragma once
// Builds a JSON value from the parser's events without recursion: nesting is bounded while
// reading, so no deeper value is ever built, copied or destroyed, and objects are filled in
// linear time (member order kept, repeated keys found through an index once an object grows,
// hashed with a key drawn at random per process so that no text can be prepared to collide).
#include <expected>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace mesalo::json::detail {

struct BuildOptions {
  bool reject_duplicate_keys = true;
};

// Parses `text` as one JSON value with the library's lexer and grammar (trailing text is an
// error). Errors: the parser's own message without the text it was reading, "duplicate field
// `k`" for the first repeated key when refused, or the nesting error.
std::expected<Json, std::string> build_bounded(std::string_view text, BuildOptions options);

}  // namespace mesalo::json::detail
