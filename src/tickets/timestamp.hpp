#pragma once
// The backend's ISO 8601 time stamps as Unix seconds.
#include <cstdint>
#include <optional>
#include <string_view>

namespace mesalo::tickets {

// An optional "+" or "-" then one or more ASCII digits, fitting in 64 signed bits; nothing else.
std::optional<std::int64_t> parse_i64_digits(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS", an optional fraction, then nothing, "Z" or a "+hh[:mm]" / "-hh[:mm]"
// offset, as seconds since 1970-01-01T00:00:00 UTC. None for any other shape, and for values
// whose arithmetic would leave 64 signed bits. Never consults the system's time zone.
std::optional<std::int64_t> parse_iso8601_timestamp(std::string_view text);

}  // namespace mesalo::tickets
