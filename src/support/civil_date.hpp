#pragma once
// Calendar dates of the proleptic Gregorian calendar (no leap seconds).
#include <cstdint>

namespace mesalo {

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

// The date of a day number, day 0 being 1970-01-01; negative numbers count back from it.
CivilDate civil_from_days(std::int64_t days);

}  // namespace mesalo
