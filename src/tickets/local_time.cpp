#include "tickets/local_time.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "tickets/checked_math.hpp"

namespace mesalo::tickets {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day number (day 0 is 1970-01-01), over 400-year eras that start
// on 1 March 0000.
CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;                                       // 0..146096
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // 0..365
  const std::int64_t mp = (5 * doy + 2) / 153;                                     // 0..11, March first
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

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
