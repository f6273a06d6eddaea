#pragma once
// 64-bit signed arithmetic that answers "no value" instead of overflowing. Values read from the
// backend (years, hours, offsets) may be as large as 64 bits allow, so every step is checked.
#include <cstdint>
#include <optional>

namespace mesalo::tickets {

using MaybeI64 = std::optional<std::int64_t>;

inline MaybeI64 checked_add(MaybeI64 a, MaybeI64 b) {
  std::int64_t r = 0;
  if (!a || !b || __builtin_add_overflow(*a, *b, &r)) return std::nullopt;
  return r;
}

inline MaybeI64 checked_sub(MaybeI64 a, MaybeI64 b) {
  std::int64_t r = 0;
  if (!a || !b || __builtin_sub_overflow(*a, *b, &r)) return std::nullopt;
  return r;
}

inline MaybeI64 checked_mul(MaybeI64 a, MaybeI64 b) {
  std::int64_t r = 0;
  if (!a || !b || __builtin_mul_overflow(*a, *b, &r)) return std::nullopt;
  return r;
}

inline MaybeI64 checked_neg(MaybeI64 a) {
  return checked_sub(std::int64_t{0}, a);
}

// Division and remainder rounding toward negative infinity; `b` is positive.
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

inline std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  const std::int64_t r = a % b;
  return r < 0 ? r + b : r;
}

}  // namespace mesalo::tickets
