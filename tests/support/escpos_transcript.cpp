/*
 * Turns printed ESC/POS bytes back into text lines, so output can be compared with golden files.
 * decode_escpos walks the bytes once with a single index. Printable ASCII is copied, with '['
 * doubled. Bytes from 0x80 up go through iconv_cp850_char. ESC and GS sequences become bracketed
 * tags, and only ESC d 1 closes the current line. The first unknown or truncated sequence stops
 * the walk with an error naming the offset and the partial line. escpos_lines turns that error
 * into a gtest failure, and escpos_transcript joins the lines.
 */
#include "support/escpos_transcript.hpp"

#include <iconv.h>

#include <array>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mesalo::testing {

namespace {

// Converts each byte from 0x80 to 0xFF on its own through iconv, so a multi-byte result stays tied
// to its byte. Throws when the system iconv lacks the code page or rejects a byte.
std::array<std::string, 128> load_upper_half() {
  std::array<std::string, 128> table;
  iconv_t cd = iconv_open("UTF-8", "IBM850");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no IBM850");
  for (std::size_t i = 0; i < table.size(); ++i) {
    char in = static_cast<char>(0x80 + i);
    char out[8] = {};
    char* in_ptr = &in;
    char* out_ptr = out;
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
      iconv_close(cd);
      throw std::runtime_error(fmt::format("iconv cannot decode IBM850 byte {:#04x}", 0x80 + i));
    }
    // The UTF-8 length is how far iconv advanced out_ptr; eight bytes are enough for the one
    // character a single byte yields.
    table[i].assign(out, static_cast<std::size_t>(out_ptr - out));
  }
  iconv_close(cd);
  return table;
}

const std::array<std::string, 128>& upper_half() {
  // A function-local static is built on first use and initialized thread-safely. If the loader
  // throws, the table stays unbuilt and the next call tries again.
  static const std::array<std::string, 128> table = load_upper_half();
  return table;
}

}  // namespace

std::string iconv_cp850_char(std::uint8_t byte) {
  // Bytes below 0x80 map to themselves, so the table holds only the upper half.
  if (byte < 0x80) return std::string(1, static_cast<char>(byte));
  return upper_half()[byte - 0x80];
}

std::expected<std::vector<std::string>, std::string> decode_escpos(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  // Captures i and line by reference, so the message shows the offset and partial line at the
  // moment of failure.
  const auto fail = [&](std::string_view what) {
    return std::unexpected(fmt::format("{} at byte {} (line so far: \"{}\")", what, i, line));
  };
  // True when n bytes exist starting at i. For example, need(3) at i = 5 requires at least 8
  // bytes.
  const auto need = [&](std::size_t n) { return i + n <= bytes.size(); };

  while (i < bytes.size()) {
    const std::uint8_t b = bytes[i];
    if (b >= 0x20 && b < 0x7F) {
      line += b == '[' ? "[[" : std::string(1, static_cast<char>(b));
      ++i;
      continue;
    }
    if (b >= 0x80) {
      line += iconv_cp850_char(b);
      ++i;
      continue;
    }
    // An ESC that is the last byte fails need(2), falls through and is reported as an unexpected
    // control byte.
    if (b == 0x1B && need(2)) {
      const std::uint8_t cmd = bytes[i + 1];
      if (cmd == '@') {
        line += "[init]";
        i += 2;
        continue;
      }
      // Every ESC command other than '@' takes one parameter byte. For example, {0x1B, 0x64} stops
      // here.
      if (!need(3)) return fail("truncated ESC command");
      const std::uint8_t n = bytes[i + 2];
      std::string tag;
      if (cmd == 't') {
        tag = fmt::format("[codepage {}]", n);
      } else if (cmd == 'E' && n <= 1) {
        tag = n == 1 ? "[bold]" : "[/bold]";
      } else if (cmd == 'a' && n <= 2) {
        tag = n == 0 ? "[left]" : n == 1 ? "[center]" : "[right]";
      } else if (cmd == 'd') {
        // ESC d 1 ends a line even when it is empty, so two in a row give an empty line between
        // them.
        if (n == 1) {
          lines.push_back(std::move(line));
          line.clear();
          i += 3;
          continue;
        }
        tag = fmt::format("[feed {}]", n);
      } else if (cmd == 'J') {
        tag = fmt::format("[feed-units {}]", n);
      } else {
        return fail(fmt::format("unknown command ESC {:#04x} {:#04x}", cmd, n));
      }
      line += tag;
      i += 3;
      continue;
    }
    if (b == 0x1D && need(3)) {
      const std::uint8_t cmd = bytes[i + 1];
      const std::uint8_t n = bytes[i + 2];
      if (cmd == 'B' && n <= 1) {
        line += n == 1 ? "[reverse]" : "[/reverse]";
        i += 3;
        continue;
      }
      if (cmd == '!') {
        // The high nibble is the width multiplier minus one and the low nibble the height
        // multiplier minus one. For example, 0x11 gives [size 2x2] and 0x00 gives [size 1x1].
        line += fmt::format("[size {}x{}]", (n >> 4) + 1, (n & 0x0F) + 1);
        i += 3;
        continue;
      }
      // Only the four-byte form GS V 65 0 is a cut; GS V 0 and any other parameter fail.
      if (cmd == 'V' && n == 65 && need(4) && bytes[i + 3] == 0) {
        line += "[cut]";
        i += 4;
        continue;
      }
      return fail(fmt::format("unknown command GS {:#04x} {:#04x}", cmd, n));
    }
    return fail(fmt::format("unexpected control byte {:#04x}", b));
  }
  // Trailing text with no closing ESC d 1 still becomes a last line; an empty remainder adds
  // nothing.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> escpos_lines(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_escpos(bytes);
  if (!decoded) {
    ADD_FAILURE() << "printed bytes do not decode: " << decoded.error();
    return {};
  }
  return std::move(*decoded);
}

std::string escpos_transcript(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::string& line : escpos_lines(bytes)) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace mesalo::testing
