#pragma once
// Clock times printed on paper: the system clock at a fixed UTC-3 (no daylight saving).
#include <cstdint>
#include <string>

#include "support/clock.hpp"

namespace mesalo::tickets {

// Seconds east of UTC of every time printed on paper.
inline constexpr std::int64_t kLocalOffsetSeconds = -3 * 3600;

// "dd/mm/yyyy hh:mm" of the local time at `unix_seconds`.
std::string format_local_datetime_at(std::int64_t unix_seconds);

// "dd/mm/yyyy hh:mm" of the clock's current local time (a clock before 1970 reads as 1970).
std::string format_local_datetime(const Clock& clock);

// "hh:mm" of the local time at `unix_seconds`.
std::string format_local_clock(std::int64_t unix_seconds);

}  // namespace mesalo::tickets
