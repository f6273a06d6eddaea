#pragma once
// Printed ESC/POS bytes back to readable lines, so papers can be compared with text goldens.
//
// Every ESC d 1 (print and feed one line) ends a line. Every other command becomes a tag where it
// occurs: [init] [codepage N] [bold] [/bold] [left] [center] [right] [reverse] [/reverse]
// [size WxH] [feed N] (ESC d N, N != 1) [feed-units N] (ESC J N) [cut]. A literal "[" in text is
// written "[[". Bytes above 0x7F are decoded as code page 850 by the system's iconv, independently
// of the program's own table. Any other command or control byte is an error.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace mesalo::testing {

std::expected<std::vector<std::string>, std::string> decode_escpos(std::span<const std::uint8_t> bytes);

// decode_escpos, failing the running test (and answering what was decoded) on an error.
std::vector<std::string> escpos_lines(std::span<const std::uint8_t> bytes);

// The lines joined with "\n", with a final "\n": the form of the golden files.
std::string escpos_transcript(std::span<const std::uint8_t> bytes);

// The system iconv's UTF-8 text of one code page 850 byte.
std::string iconv_cp850_char(std::uint8_t byte);

}  // namespace mesalo::testing
