#include "tickets/cp850.hpp"

#include <gtest/gtest.h>

#include "support/escpos_transcript.hpp"

namespace mesalo::tickets {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every character of the code page's upper half, as the system's iconv decodes it, encodes back to
// its own byte.
TEST(Cp850, EveryUpperHalfCharacterMatchesIconv) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string character = testing::iconv_cp850_char(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(encode_cp850(character), Bytes{static_cast<std::uint8_t>(byte)}) << "byte " << byte;
  }
}

TEST(Cp850, PrintableAsciiPassesThrough) {
  for (int c = 0x20; c < 0x7F; ++c) {
    EXPECT_EQ(encode_cp850(std::string(1, static_cast<char>(c))), Bytes{static_cast<std::uint8_t>(c)});
  }
}

struct Case {
  const char* text;
  Bytes bytes;
};

TEST(Cp850, SpecialMappingsAndExamples) {
  const Case cases[] = {
      {"Gin Tônica", {0x47, 0x69, 0x6E, 0x20, 0x54, 0x93, 0x6E, 0x69, 0x63, 0x61}},
      {"BALCÃO", {0x42, 0x41, 0x4C, 0x43, 0xC7, 0x4F}},
      {"\u2009\u202F", {0x20, 0x20}},              // thin and narrow no-break spaces
      {"\u2013\u2014\u2212", {0x2D, 0x2D, 0x2D}},  // en dash, em dash, minus sign
      {"\u2018\u2019\u201A", {0x27, 0x27, 0x27}},  // single quotation marks
      {"\u201C\u201D\u201E", {0x22, 0x22, 0x22}},  // double quotation marks
      {"\u2022", {0x2A}},                          // bullet
      {"a\u2026", {0x61, 0x2E, 0x2E, 0x2E}},       // ellipsis: three bytes
      {"\u20AC", {0x3F}},                          // euro sign: not in the code page
      {"\U0001F600", {0x3F}},                      // emoji
      {"\u00A0", {0xFF}},                          // no-break space
      {"·─│┌┐└┘", {0xFA, 0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9}},
      {"\xFFok\xC3", {0x3F, 0x6F, 0x6B, 0x3F}},  // broken UTF-8 bytes
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_cp850(c.text), c.bytes) << c.text;
}

// Names and notes come from outside: a control byte in them must not reach the printer as one.
TEST(Cp850, ControlCharactersBecomeQuestionMarksExceptTabAndLineBreaks) {
  for (int c = 0x00; c < 0x20; ++c) {
    const bool kept = c == '\t' || c == '\n' || c == '\r';
    EXPECT_EQ(encode_cp850(std::string(1, static_cast<char>(c))),
              Bytes{static_cast<std::uint8_t>(kept ? c : 0x3F)})
        << "control " << c;
  }
  EXPECT_EQ(encode_cp850("\x7F"), Bytes{0x3F});
  EXPECT_EQ(encode_cp850("\u0085\u009B"), (Bytes{0x3F, 0x3F}));  // C1 controls are not in the table either
  // A cash-drawer pulse and a cut hidden in a dish name.
  EXPECT_EQ(encode_cp850(std::string("X\x1Bp\x00\x19\x1DV", 7)),
            (Bytes{'X', 0x3F, 'p', 0x3F, 0x3F, 0x3F, 'V'}));
}

}  // namespace
}  // namespace mesalo::tickets
