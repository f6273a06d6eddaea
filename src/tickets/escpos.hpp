#pragma once
// The ESC/POS command builder every paper is composed with. Commands are kept in memory as
// separate instructions; nothing reaches the printer until print_and_cut, so a paper that fails
// while being composed leaves the printer untouched.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "printers/byte_sink.hpp"

namespace mesalo::tickets {

using PrintResult = std::expected<void, std::string>;

enum class Justify : std::uint8_t { Left = 0, Centre = 1 };

class EscPosBuilder {
 public:
  // The builder sends to `sink` at print_and_cut; one builder per paper.
  explicit EscPosBuilder(printers::ByteSink& sink) : sink_(sink) {}

  // Resets the printer (ESC @) and selects code page 850 (ESC t 2).
  EscPosBuilder& initialise();
  EscPosBuilder& bold(bool on);               // ESC E n
  EscPosBuilder& justify(Justify how);        // ESC a n
  EscPosBuilder& reverse(bool on);            // GS B n: white on black
  EscPosBuilder& line_feed();                 // ESC d 1: print and feed one line
  EscPosBuilder& feed_lines(std::uint8_t n);  // ESC d n
  // GS ! with the width in the high and the height in the low four bits; each 1 to 8.
  PrintResult text_size(unsigned width, unsigned height);
  // Bytes sent as they are (nothing is appended for an empty span).
  EscPosBuilder& raw(std::span<const std::uint8_t> bytes);
  // UTF-8 text sent as its code page 850 bytes (nothing is appended for an empty text).
  EscPosBuilder& text(std::string_view utf8);

  // Appends the full cut (GS V 65 0), writes every instruction to the sink in order, one write
  // each, stopping at the first failure, then flushes. Failures come back as "IO error: {}".
  // The instructions are gone afterwards, whatever the outcome.
  PrintResult print_and_cut();

  std::size_t instruction_count() const { return ends_.size(); }

 private:
  EscPosBuilder& command(std::initializer_list<std::uint8_t> bytes);
  void end_instruction() { ends_.push_back(bytes_.size()); }

  printers::ByteSink& sink_;
  std::vector<std::uint8_t> bytes_;  // every instruction, back to back
  std::vector<std::size_t> ends_;    // where each instruction ends in bytes_
};

// A line of text: its code page 850 bytes, then one line feed. An empty text is an empty line.
void print_text_line(EscPosBuilder& printer, std::string_view text);

}  // namespace mesalo::tickets
