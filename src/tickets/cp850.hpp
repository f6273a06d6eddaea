#pragma once
// Text to code page 850, the one character set every printer is told to use at initialisation.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace mesalo::tickets {

// Entry i is the character that code page 850 prints for byte 0x80 + i.
extern const std::array<char32_t, 128> cp850_upper_half;

// Converts UTF-8 text to code page 850 bytes; never fails. Typographic spaces, dashes, quotes,
// bullet and ellipsis become their plain ASCII look-alikes, characters the code page lacks become
// "?". Control characters other than tab, line feed and carriage return, and DEL, also become "?":
// names and notes come from outside, and a raw ESC, GS or DLE would reach the printer as a command.
std::vector<std::uint8_t> encode_cp850(std::string_view text);

// The same conversion, appended to `out`.
void append_cp850(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace mesalo::tickets
