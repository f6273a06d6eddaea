#include "tickets/timestamp.hpp"

#include <gtest/gtest.h>

#include "support/manual_clock.hpp"
#include "tickets/local_time.hpp"

namespace mesalo::tickets {
namespace {

TEST(ParseI64Digits, AcceptsOnlySignAndDigitsWithinRange) {
  const struct {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"+12", 12},
      {"-12", -12},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1a", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_i64_digits(c.text), c.value) << c.text;
}

TEST(ParseIso8601Timestamp, ReadsTheBackendShapes) {
  const struct {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:00", 0},
      {"2024-05-01T12:30:05.123456+00:00", 1714566605},
      {"2024-05-01T09:30:05-03:00", 1714566605},
      {"2024-05-01T15:30:05+03", 1714566605},
      {"2024-05-01T12:00:05-00:30", 1714566605},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2000-03-01T00:00:00Z", 951868800},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-05-01-xyzT12:30:05Z", 1714566605},  // pieces after the day are ignored
      {"2024-05-01T12:30:05.5.5Z", 1714566605},  // digits and dots after the seconds are skipped
      {"2024-05-01 12:30:05", std::nullopt},     // a blank instead of "T"
      {"2024-05-01T12:30", std::nullopt},        // fewer than 8 bytes after "T"
      {"2024-05-01T1:2:3", std::nullopt},
      {"2024-05-01T12:30:05z", std::nullopt},  // a lower-case z is a sign without hours
      {"2024-05T12:30:05Z", std::nullopt},
      {"2024-05-01T12:30:0ç", std::nullopt},  // the eighth byte splits a character
      {"2024-05-01T12:30:05+3:xx", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_iso8601_timestamp(c.text), c.value) << c.text;
}

TEST(ParseIso8601Timestamp, UncheckedRangesStillCount) {
  // Month, day, hour and offset have no range limits: they enter the arithmetic as they are.
  EXPECT_EQ(parse_iso8601_timestamp("1970-01-02T24:00:00Z"), 2 * 86400);
  EXPECT_EQ(parse_iso8601_timestamp("1970-01-01T00:-1:00Z"), -60);
}

// Values that would overflow 64 bits answer "no time" instead of a wrapped-around one.
TEST(ParseIso8601Timestamp, HugeValuesAnswerNoTime) {
  const char* cases[] = {
      "9223372036854775807-01-01T00:00:00Z",
      "292277026597-01-01T00:00:00Z",  // the seconds no longer fit although the day count does
      "1970-01-9223372036854775807T00:00:00Z",
      "1970-9223372036854775807-01T00:00:00Z",
      "1970-01-01T00:00:00+9223372036854775807",
      "1970-01-01T00:00:00+1:9223372036854775807",
  };
  for (const char* text : cases) EXPECT_EQ(parse_iso8601_timestamp(text), std::nullopt) << text;
  EXPECT_TRUE(parse_iso8601_timestamp("292277026596-01-01T00:00:00Z").has_value());
}

TEST(LocalTime, PrintsTheClockAtUtcMinusThree) {
  EXPECT_EQ(format_local_datetime_at(1704076259), "31/12/2023 23:30");  // 2024-01-01 02:30:59 UTC
  EXPECT_EQ(format_local_datetime_at(1741194420), "05/03/2025 14:07");  // 2025-03-05 17:07:00 UTC
  EXPECT_EQ(format_local_datetime_at(0), "31/12/1969 21:00");
  EXPECT_EQ(format_local_clock(1714575840), "12:04");  // 2024-05-01T15:04:00Z
  EXPECT_EQ(format_local_clock(1714527000), "22:30");  // 2024-05-01T01:30:00Z
  EXPECT_EQ(format_local_clock(INT64_MIN), format_local_clock(INT64_MIN % 86400));
}

TEST(LocalTime, AClockBefore1970ReadsAs1970) {
  const auto before_1970 = testing::ManualClock::at_unix_seconds(-86400 * 400);
  EXPECT_EQ(format_local_datetime(before_1970), "31/12/1969 21:00");
  const auto now = testing::ManualClock::at_unix_seconds(1741194420);
  EXPECT_EQ(format_local_datetime(now), "05/03/2025 14:07");
}

}  // namespace
}  // namespace mesalo::tickets
