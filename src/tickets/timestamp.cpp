#include "tickets/timestamp.hpp"

#include "support/text.hpp"
#include "tickets/checked_math.hpp"

namespace mesalo::tickets {

std::optional<std::int64_t> parse_i64_digits(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number so that the most negative value fits too.
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::int64_t next = 0;
    if (__builtin_mul_overflow(value, 10, &next) || __builtin_sub_overflow(next, c - '0', &value)) {
      return std::nullopt;
    }
  }
  if (negative) return value;
  std::int64_t positive = 0;
  if (__builtin_sub_overflow(std::int64_t{0}, value, &positive)) return std::nullopt;
  return positive;
}

namespace {

// The first three "-" or ":" separated pieces of `text`, each read with parse_i64_digits.
struct Triple {
  std::int64_t a, b, c;
};

std::optional<Triple> read_three(std::string_view text, char separator) {
  std::int64_t values[3];
  bool pieces_left = true;
  for (std::int64_t& value : values) {
    if (!pieces_left) return std::nullopt;
    const std::size_t cut = text.find(separator);
    const auto parsed = parse_i64_digits(text.substr(0, cut));
    if (!parsed) return std::nullopt;
    value = *parsed;
    pieces_left = cut != std::string_view::npos;
    if (pieces_left) text.remove_prefix(cut + 1);
  }
  return Triple{values[0], values[1], values[2]};
}

// Offset of the zone in seconds, signed so that subtracting it gives UTC.
std::optional<std::int64_t> zone_offset(std::string_view zone) {
  if (zone.empty() || zone == "Z") return 0;
  // The sign is the first character, whatever it is: anything but "-" counts as ahead of UTC.
  const bool behind = zone.front() == '-';
  std::size_t after_sign = 0;
  text::decode_at(zone, after_sign);
  std::string_view rest = zone.substr(after_sign);
  const std::size_t colon = rest.find(':');
  const auto hours = parse_i64_digits(rest.substr(0, colon));
  if (!hours) return std::nullopt;
  std::int64_t minutes = 0;
  if (colon != std::string_view::npos) {
    rest.remove_prefix(colon + 1);
    const auto parsed = parse_i64_digits(rest.substr(0, rest.find(':')));
    if (!parsed) return std::nullopt;
    minutes = *parsed;
  }
  const auto offset = checked_add(checked_mul(*hours, 3600), checked_mul(minutes, 60));
  if (!offset) return std::nullopt;
  return behind ? checked_neg(*offset) : offset;
}

// Days since 1970-01-01 of a proleptic Gregorian date (eras of 400 years starting on 1 March).
MaybeI64 days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  const auto y = month < 3 ? checked_sub(year, 1) : std::optional<std::int64_t>{year};
  if (!y) return std::nullopt;
  const std::int64_t era = floor_div(*y, 400);
  const std::int64_t yoe = *y - era * 400;  // 0..399, cannot overflow
  const auto month_index = checked_add(month, 9);
  if (!month_index) return std::nullopt;
  const std::int64_t doy_base = (153 * floor_mod(*month_index, 12) + 2) / 5;
  const auto doy = checked_sub(checked_add(doy_base, day), 1);
  const auto days = checked_sub(
      checked_add(checked_mul(era, 146097), checked_add(yoe * 365 + yoe / 4 - yoe / 100, doy)), 719468);
  return days;
}

}  // namespace

std::optional<std::int64_t> parse_iso8601_timestamp(std::string_view text) {
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  const auto date = read_three(text.substr(0, t), '-');
  if (!date) return std::nullopt;

  std::string_view rest = text.substr(t + 1);
  if (rest.size() < 8) return std::nullopt;
  // The eighth byte must end a character: the ninth must not be a UTF-8 continuation byte.
  if (rest.size() > 8 && (static_cast<unsigned char>(rest[8]) & 0xC0) == 0x80) return std::nullopt;
  const auto clock = read_three(rest.substr(0, 8), ':');
  if (!clock) return std::nullopt;

  rest.remove_prefix(8);
  while (!rest.empty() && ((rest.front() >= '0' && rest.front() <= '9') || rest.front() == '.')) {
    rest.remove_prefix(1);
  }
  const auto offset = zone_offset(rest);
  if (!offset) return std::nullopt;

  const auto days = days_from_civil(date->a, date->b, date->c);
  const auto seconds_of_day =
      checked_add(checked_add(checked_mul(clock->a, 3600), checked_mul(clock->b, 60)), clock->c);
  return checked_sub(checked_add(checked_mul(days, 86400), seconds_of_day), offset);
}

}  // namespace mesalo::tickets
