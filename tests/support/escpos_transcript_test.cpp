#include "support/escpos_transcript.hpp"

#include <gtest/gtest.h>

namespace mesalo::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

TEST(EscPosTranscript, TagsCommandsAndBreaksLinesAtLineFeeds) {
  const Bytes bytes = {0x1B, 0x40, 0x1B, 0x74, 0x02, 0x1B, 0x61, 0x01, 0x1D, 0x21,
                       0x11, 'A',  '[',  'b',  0x1B, 0x64, 0x01, 0x1B, 0x64, 0x01,
                       0x80, 0xB3, 0xFA, 0x1B, 0x64, 0x02, 0x1D, 0x56, 0x41, 0x00};
  EXPECT_EQ(decode_escpos(bytes),
            (Lines{"[init][codepage 2][center][size 2x2]A[[b", "", "Ç│·[feed 2][cut]"}));
}

TEST(EscPosTranscript, RefusesUnknownCommandsAndStrayControlBytes) {
  const Bytes cases[] = {
      {'a', 0x0A},                     // a raw line feed
      {'a', 0x09},                     // a tab
      {0x7F},                          // DEL
      {0x10, 0x14, 0x01},              // a real-time command (cash drawer)
      {0x1B, 0x70, 0x00, 0x19, 0x19},  // ESC p: cash drawer pulse
      {0x1D, 0x56, 0x00},              // another cut form
      {0x1B, 0x45, 0x02},              // bold with an odd parameter
      {0x1B, 0x64},                    // truncated
  };
  for (const Bytes& bytes : cases)
    EXPECT_FALSE(decode_escpos(bytes).has_value()) << ::testing::PrintToString(bytes);
}

}  // namespace
}  // namespace mesalo::testing
