/*
 * Implements the UTF-8 helpers on top of one validator, sequence_length, so counting, slicing,
 * boundaries and trimming all agree on where characters start. decode_at turns a checked sequence
 * into a scalar value or U+FFFD and always advances at least one byte, which keeps every loop here
 * finite. Case mapping is left to ICU with the root locale.
 */
#include "support/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace mesalo::text {

namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Length of a well-formed sequence starting at s[i], or 0 when the bytes there are invalid.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = at(i);
  std::size_t rest = s.size() - i;
  if (b0 < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong two-byte forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) return rest >= 2 && is_continuation(at(i + 1)) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (rest < 3 || !is_continuation(at(i + 1)) || !is_continuation(at(i + 2))) return 0;
    if (b0 == 0xE0 && at(i + 1) < 0xA0) return 0;  // overlong
    if (b0 == 0xED && at(i + 1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (rest < 4 || !is_continuation(at(i + 1)) || !is_continuation(at(i + 2)) || !is_continuation(at(i + 3)))
      return 0;
    // F0 below 90 would be an overlong four-byte form; F4 above 8F would go past U+10FFFF.
    if (b0 == 0xF0 && at(i + 1) < 0x90) return 0;
    if (b0 == 0xF4 && at(i + 1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

char32_t decode_at(std::string_view s, std::size_t& i) {
  std::size_t len = sequence_length(s, i);
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  // Example: C3 A9 has length 2, giving ((C3 & 1F) << 6) | (A9 & 3F) = 0xE9, "é".
  char32_t cp = replacement;
  switch (len) {
    case 1:
      cp = b(0);
      break;
    case 2:
      cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
      break;
    case 3:
      cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      break;
    case 4:
      cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
      break;
    default:
      // An invalid byte is consumed alone, so the next call starts again at the following byte.
      len = 1;
  }
  i += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  auto put = [&](char32_t v) { out.push_back(static_cast<char>(v)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) decode_at(s, i);
  return n;
}

std::string_view take_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  // Steps the same way as char_count, so the cut never lands inside a valid sequence.
  for (std::size_t k = 0; k < n && i < s.size(); ++k) decode_at(s, i);
  return s.substr(0, i);
}

bool is_char_boundary(std::string_view s, std::size_t i) {
  if (i > s.size()) return false;
  // Walked from the start as the decoder reads: a stray continuation byte or an invalid
  // sequence is a character of its own, so a boundary may fall right before one.
  std::size_t at = 0;
  while (at < i) {
    std::size_t len = sequence_length(s, at);
    // A zero length still advances one byte, as decode_at does; for "é" (C3 A9), offset 1 is
    // stepped over and is not a boundary.
    at += len == 0 ? 1 : len;
  }
  return at == i;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = sequence_length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    char32_t cp = decode_at(s, next);
    // An invalid byte decodes to U+FFFD and stops the trim, so broken bytes are kept, not dropped.
    if (!u_isUWhiteSpace(static_cast<UChar32>(cp)) || cp == replacement) break;
    i = next;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = decode_at(s, i);
    // end holds the offset just past the last non-white character; an all-white text leaves it at
    // 0 and yields an empty view.
    if (!u_isUWhiteSpace(static_cast<UChar32>(cp)) || cp == replacement) end = i;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  return trim_end(trim_start(s));
}

std::string to_upper(std::string_view s) {
  // Full mappings can change the length ("ß" becomes "SS"), so the result is rebuilt as a new
  // string.
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string single_line(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    char32_t c = decode_at(s, i);
    // Other characters, invalid bytes (decoded as U+FFFD) included, are copied as their original
    // bytes, so only control characters change.
    bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    if (control) {
      out += ' ';
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

std::string to_lower(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace mesalo::text
