/*
 * Tests the ESC/POS builder against a recording sink: each command's fixed bytes, text size
 * packing and its range checks, text lines encoded to code page 850, and how print_and_cut sends
 * what was queued. Commands are only queued. print_and_cut writes each one as a separate write,
 * appends the full cut and flushes once at the end. A failed write stops the sequence and skips
 * the flush, and a failed flush fails the print. A finished print leaves the builder empty for
 * reuse.
 */
#include "tickets/escpos.hpp"

#include <gtest/gtest.h>

#include "support/recording_sink.hpp"

namespace mesalo::tickets {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each queued instruction arrives as its own write, so the expected list has one entry per call
// with the cut last, and the single flush comes only after every write.
TEST(EscPosBuilder, CommandsHaveTheirFixedBytes) {
  testing::RecordingSink sink;
  EscPosBuilder printer(sink);
  printer.initialise().bold(true).bold(false).justify(Justify::Left).justify(Justify::Centre);
  printer.reverse(true).reverse(false).line_feed().feed_lines(2);
  ASSERT_TRUE(printer.print_and_cut());
  const std::vector<Bytes> expected = {
      {0x1B, 0x40},
      {0x1B, 0x74, 0x02},  // initialise: reset, code page 850
      {0x1B, 0x45, 0x01},
      {0x1B, 0x45, 0x00},  // bold
      {0x1B, 0x61, 0x00},
      {0x1B, 0x61, 0x01},  // justify
      {0x1D, 0x42, 0x01},
      {0x1D, 0x42, 0x00},  // reverse
      {0x1B, 0x64, 0x01},
      {0x1B, 0x64, 0x02},        // feeds
      {0x1D, 0x56, 0x41, 0x00},  // full cut
  };
  EXPECT_EQ(sink.writes, expected);
  EXPECT_EQ(sink.flushes, 1u);
  EXPECT_EQ(sink.writes_before_flush, expected.size());
}

// The cases put width minus one in the high four bits and height minus one in the low four: 2x1
// gives 0x10 and 3x3 gives 0x22.
TEST(EscPosBuilder, TextSizePacksWidthAndHeight) {
  const struct {
    unsigned w, h;
    std::uint8_t n;
  } cases[] = {{1, 1, 0x00}, {1, 2, 0x01}, {2, 1, 0x10}, {2, 2, 0x11},
               {3, 3, 0x22}, {6, 6, 0x55}, {8, 8, 0x77}};
  for (const auto& c : cases) {
    testing::RecordingSink sink;
    EscPosBuilder printer(sink);
    ASSERT_TRUE(printer.text_size(c.w, c.h));
    ASSERT_TRUE(printer.print_and_cut());
    EXPECT_EQ(sink.writes.front(), (Bytes{0x1D, 0x21, c.n})) << c.w << "x" << c.h;
  }
}

// Sizes run from 1 to 8. With both values out of range the width is reported, and a refused size
// queues nothing.
TEST(EscPosBuilder, TextSizeOutOfRangeIsRefusedWidthFirst) {
  testing::RecordingSink sink;
  EscPosBuilder printer(sink);
  EXPECT_EQ(printer.text_size(0, 1).error(), "invalid text_size width: 0");
  EXPECT_EQ(printer.text_size(9, 9).error(), "invalid text_size width: 9");
  EXPECT_EQ(printer.text_size(1, 9).error(), "invalid text_size height: 9");
  EXPECT_EQ(printer.instruction_count(), 0u);
}

// The line feed is the same three bytes as feed_lines(1), written as its own instruction after the
// encoded text.
TEST(EscPosBuilder, TextLinesAreCp850BytesThenOneLineFeed) {
  testing::RecordingSink sink;
  EscPosBuilder printer(sink);
  print_text_line(printer, "");
  print_text_line(printer, "Gin Tônica");
  ASSERT_TRUE(printer.print_and_cut());
  const std::vector<Bytes> expected = {
      {0x1B, 0x64, 0x01},  // an empty line is the line feed alone
      {0x47, 0x69, 0x6E, 0x20, 0x54, 0x93, 0x6E, 0x69, 0x63, 0x61},
      {0x1B, 0x64, 0x01},
      {0x1D, 0x56, 0x41, 0x00},
  };
  EXPECT_EQ(sink.writes, expected);
}

// Writing waits for print_and_cut, so a builder left without it sends nothing to the printer.
TEST(EscPosBuilder, NothingIsWrittenBeforeTheCut) {
  testing::RecordingSink sink;
  EscPosBuilder printer(sink);
  printer.initialise();
  print_text_line(printer, "pedido");
  EXPECT_EQ(sink.write_calls, 0u);
  EXPECT_EQ(sink.flushes, 0u);
}

// fail_write_at counts from zero, so the third write fails and the two before it stay recorded.
// The error keeps the sink's failure text behind the IO error prefix.
TEST(EscPosBuilder, AFailingWriteStopsTheRestAndSkipsTheFlush) {
  testing::RecordingSink sink;
  sink.fail_write_at = 2;
  EscPosBuilder printer(sink);
  for (int i = 0; i < 9; ++i) printer.text(std::string(1, static_cast<char>('a' + i)));  // + the cut: ten
  const auto result = printer.print_and_cut();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "IO error: Broken pipe (os error 32)");
  EXPECT_EQ(sink.writes, (std::vector<Bytes>{{'a'}, {'b'}}));
  EXPECT_EQ(sink.write_calls, 3u);  // the cut and everything after the failure never left
  EXPECT_EQ(sink.flushes, 0u);
}

// initialise queues two writes and the cut adds a third. All three are sent before the flush
// fails.
TEST(EscPosBuilder, AFailingFlushFailsThePrint) {
  testing::RecordingSink sink;
  sink.fail_flush = true;
  sink.failure = "timed out";
  EscPosBuilder printer(sink);
  printer.initialise();
  EXPECT_EQ(printer.print_and_cut().error(), "IO error: timed out");
  EXPECT_EQ(sink.writes.size(), 3u);
}

// print_and_cut clears the queue, so the second call sends only its own cut.
TEST(EscPosBuilder, ThePrintEmptiesTheBuilder) {
  testing::RecordingSink sink;
  EscPosBuilder printer(sink);
  print_text_line(printer, "um");
  ASSERT_TRUE(printer.print_and_cut());
  ASSERT_TRUE(printer.print_and_cut());
  EXPECT_EQ(sink.writes.size(), 4u);  // "um", line feed, cut; then the second cut alone
  EXPECT_EQ(sink.writes.back(), (Bytes{0x1D, 0x56, 0x41, 0x00}));
}

}  // namespace
}  // namespace mesalo::tickets
