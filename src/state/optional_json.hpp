#pragma once
#include <optional>
#include <string>

#include "support/json.hpp"

namespace mesalo::state {

// An optional text as the records' JSON forms write it: the string, or null when absent.
inline json::Json optional_text_json(const std::optional<std::string>& text) {
  return text ? json::Json(*text) : json::Json(nullptr);
}

}  // namespace mesalo::state
