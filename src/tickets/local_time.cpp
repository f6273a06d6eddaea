#include "tickets/local_time.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "support/civil_date.hpp"
#include "tickets/checked_math.hpp"

namespace mesalo::tickets {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Seconds of the local day (0..86399) at `unix_seconds`; written so that no value overflows.
std::int64_t local_seconds_of_day(std::int64_t unix_seconds) {
  return floor_mod(floor_mod(unix_seconds, kSecondsPerDay) + kLocalOffsetSeconds, kSecondsPerDay);
}

}  // namespace

std::string format_local_datetime_at(std::int64_t unix_seconds) {
  const std::int64_t of_day = local_seconds_of_day(unix_seconds);
  // The local day starts where the UTC day would, shifted by the offset.
  const std::int64_t days =
      floor_div(unix_seconds, kSecondsPerDay) +
      floor_div(floor_mod(unix_seconds, kSecondsPerDay) + kLocalOffsetSeconds, kSecondsPerDay);
  const CivilDate date = civil_from_days(days);
  return fmt::format("{:02}/{:02}/{} {:02}:{:02}", date.day, date.month, date.year, of_day / 3600,
                     of_day / 60 % 60);
}

std::string format_local_datetime(const Clock& clock) {
  const std::uint64_t now = unix_seconds(clock.now());
  return format_local_datetime_at(static_cast<std::int64_t>(std::min<std::uint64_t>(now, INT64_MAX)));
}

std::string format_local_clock(std::int64_t unix_seconds) {
  const std::int64_t of_day = local_seconds_of_day(unix_seconds);
  return fmt::format("{:02}:{:02}", of_day / 3600, of_day / 60 % 60);
}

}  // namespace mesalo::tickets
