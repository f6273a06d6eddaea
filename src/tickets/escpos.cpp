/*
 * Records each ESC/POS command, text run or raw block as one instruction in a byte buffer with a
 * parallel list of end offsets, then replays them to the sink, one write per instruction, at
 * print_and_cut. Builder calls return the builder so they chain, except text_size, which can fail.
 */
#include "tickets/escpos.hpp"

#include <fmt/format.h>

#include "tickets/cp850.hpp"

namespace mesalo::tickets {

namespace {
constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t GS = 0x1D;
}  // namespace

EscPosBuilder& EscPosBuilder::command(std::initializer_list<std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes);
  end_instruction();
  return *this;
}

EscPosBuilder& EscPosBuilder::initialise() {
  command({ESC, '@'});
  // Two instructions, reset first, since ESC @ would undo an earlier code page choice.
  return command({ESC, 't', 2});
}

EscPosBuilder& EscPosBuilder::bold(bool on) {
  return command({ESC, 'E', static_cast<std::uint8_t>(on ? 1 : 0)});
}

EscPosBuilder& EscPosBuilder::justify(Justify how) {
  return command({ESC, 'a', static_cast<std::uint8_t>(how)});
}

EscPosBuilder& EscPosBuilder::reverse(bool on) {
  return command({GS, 'B', static_cast<std::uint8_t>(on ? 1 : 0)});
}

EscPosBuilder& EscPosBuilder::line_feed() {
  return feed_lines(1);
}

EscPosBuilder& EscPosBuilder::feed_lines(std::uint8_t n) {
  return command({ESC, 'd', n});
}

PrintResult EscPosBuilder::text_size(unsigned width, unsigned height) {
  if (width < 1 || width > 8) return std::unexpected(fmt::format("invalid text_size width: {}", width));
  if (height < 1 || height > 8) return std::unexpected(fmt::format("invalid text_size height: {}", height));
  // Example: width 2, height 2 gives 1 * 16 + 1 = 0x11.
  command({GS, '!', static_cast<std::uint8_t>((width - 1) * 16 + (height - 1))});
  return {};
}

EscPosBuilder& EscPosBuilder::raw(std::span<const std::uint8_t> bytes) {
  // Skipping empty input avoids an empty instruction and so a zero-length write.
  if (bytes.empty()) return *this;
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  end_instruction();
  return *this;
}

EscPosBuilder& EscPosBuilder::text(std::string_view utf8) {
  if (utf8.empty()) return *this;
  append_cp850(utf8, bytes_);
  end_instruction();
  return *this;
}

PrintResult EscPosBuilder::print_and_cut() {
  command({GS, 'V', 65, 0});
  std::vector<std::uint8_t> bytes = std::move(bytes_);
  std::vector<std::size_t> ends = std::move(ends_);
  // Moved-from vectors are valid but not certainly empty; clearing them leaves the builder empty
  // whatever the outcome.
  bytes_.clear();
  ends_.clear();

  std::size_t begin = 0;
  for (const std::size_t end : ends) {
    // begin..end covers exactly one instruction, since ends holds cumulative offsets.
    const auto written = sink_.write(std::span<const std::uint8_t>(bytes).subspan(begin, end - begin));
    if (!written) return std::unexpected(printers::io_error(written.error()));
    begin = end;
  }
  if (const auto flushed = sink_.flush(); !flushed)
    return std::unexpected(printers::io_error(flushed.error()));
  return {};
}

void print_text_line(EscPosBuilder& printer, std::string_view text) {
  printer.text(text).line_feed();
}

}  // namespace mesalo::tickets
