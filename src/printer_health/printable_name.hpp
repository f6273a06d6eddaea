#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace mesalo::printer_health {

// A printer's raw model reply ("_", the name, NUL) as a model text: one leading "_" dropped,
// cut at the first NUL, printable ASCII only, trimmed; nothing when fewer than 2 characters or
// no ASCII letter remain; at most 64 characters.
std::optional<std::string> sanitize_printable_name(std::span<const std::uint8_t> reply);

}  // namespace mesalo::printer_health
