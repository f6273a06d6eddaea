/*
 * Converts UTF-8 text to code page 850 bytes for the printers. The forward table lists what each
 * upper-half byte prints; a reverse table, built once from it, answers which byte prints a given
 * character. ASCII bytes are filtered one at a time, while other sequences are decoded, passed
 * through a few typographic substitutions, then looked up.
 */
#include "tickets/cp850.hpp"

#include <algorithm>
#include <utility>

#include "support/text.hpp"

namespace mesalo::tickets {

const std::array<char32_t, 128> cp850_upper_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  //
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  //
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  //
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  //
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  //
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  //
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  //
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

namespace {

constexpr std::uint8_t kUnknown = 0x3F;

// The reverse of the table: Latin-1 characters by direct index, the rest by binary search.
struct ReverseTable {
  // Zero can stand for "absent" because every stored byte is 0x80 or above.
  std::array<std::uint8_t, 128> latin1{};  // U+0080..U+00FF; 0 when the code page lacks it
  std::vector<std::pair<char32_t, std::uint8_t>> others;

  ReverseTable() {
    for (std::size_t i = 0; i < cp850_upper_half.size(); ++i) {
      const char32_t cp = cp850_upper_half[i];
      const auto byte = static_cast<std::uint8_t>(0x80 + i);
      if (cp >= 0x80 && cp <= 0xFF) {
        latin1[cp - 0x80] = byte;
      } else {
        others.emplace_back(cp, byte);
      }
    }
    // Sorted by code point so lookup can binary-search; pairs compare by character first.
    std::sort(others.begin(), others.end());
  }

  std::uint8_t lookup(char32_t cp) const {
    if (cp >= 0x80 && cp <= 0xFF) {
      const std::uint8_t byte = latin1[cp - 0x80];
      return byte != 0 ? byte : kUnknown;
    }
    // The key's byte 0 sorts before any real entry for the same character, so lower_bound lands on
    // it when present.
    const auto it = std::lower_bound(others.begin(), others.end(), std::pair<char32_t, std::uint8_t>{cp, 0});
    return it != others.end() && it->first == cp ? it->second : kUnknown;
  }
};

const ReverseTable& reverse_table() {
  // A function-local static: built once on first use, with thread-safe initialisation.
  static const ReverseTable table;
  return table;
}

bool passes_as_ascii(char32_t cp) {
  if (cp == U'\t' || cp == U'\n' || cp == U'\r') return true;
  return cp >= 0x20 && cp < 0x7F;
}

}  // namespace

void append_cp850(std::string_view text, std::vector<std::uint8_t>& out) {
  const ReverseTable& table = reverse_table();
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // ASCII bytes skip decoding; any byte of 0x80 or more goes to decode_at, which turns invalid
    // bytes into U+FFFD one byte at a time.
    if (lead < 0x80) {
      out.push_back(passes_as_ascii(lead) ? lead : kUnknown);
      ++i;
      continue;
    }
    const char32_t cp = text::decode_at(text, i);
    switch (cp) {
      case 0x2009:
      case 0x202F:
        out.push_back(' ');
        break;
      case 0x2013:
      case 0x2014:
      case 0x2212:
        out.push_back('-');
        break;
      case 0x2018:
      case 0x2019:
      case 0x201A:
        out.push_back('\'');
        break;
      case 0x201C:
      case 0x201D:
      case 0x201E:
        out.push_back('"');
        break;
      case 0x2022:
        out.push_back('*');
        break;
      case 0x2026:
        out.insert(out.end(), {'.', '.', '.'});
        break;
      default:
        // Everything not substituted above, U+FFFD from invalid bytes included, goes through the
        // reverse table.
        out.push_back(table.lookup(cp));
    }
  }
}

std::vector<std::uint8_t> encode_cp850(std::string_view text) {
  std::vector<std::uint8_t> out;
  // Output never outgrows the input: an ASCII or invalid byte gives one byte, a longer sequence
  // gives one, and the three-byte ellipsis gives three.
  out.reserve(text.size());
  append_cp850(text, out);
  return out;
}

}  // namespace mesalo::tickets
