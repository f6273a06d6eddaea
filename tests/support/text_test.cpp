#include "support/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace mesalo::text {
namespace {

TEST(Utf8Text, CountsAndCutsByCharacter) {
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("Ação"), 4u);
  EXPECT_EQ(char_count("→ 🍕"), 3u);
  EXPECT_EQ(char_count("a\xFF"
                       "b"),
            3u);  // an invalid byte counts as one
  EXPECT_EQ(take_chars("Pão de queijo", 3), "Pão");
  EXPECT_EQ(take_chars("ab", 5), "ab");
  EXPECT_EQ(take_chars("\xE2\x82", 1), "\xE2");  // truncated sequence: one byte at a time
}

TEST(Utf8Text, KnowsCharacterBoundaries) {
  std::string s = "aé";  // a, C3 A9
  EXPECT_TRUE(is_char_boundary(s, 0));
  EXPECT_TRUE(is_char_boundary(s, 1));
  EXPECT_FALSE(is_char_boundary(s, 2));
  EXPECT_TRUE(is_char_boundary(s, 3));
  EXPECT_FALSE(is_char_boundary(s, 4));
}

TEST(Utf8Text, CharBoundariesFallWhereTheDecoderSplits) {
  // Each case: a text and the byte offsets the decoder stops at; every other offset inside
  // the text is not a boundary.
  struct Case {
    std::string_view text;
    std::vector<std::size_t> stops;
  };
  const Case cases[] = {
      {"a\x80"
       "b",
       {0, 1, 2, 3}},                  // a stray continuation byte is one character
      {"\xC3\xA9\xA9", {0, 2, 3}},     // é, then a stray continuation byte
      {"\xE0\x80\x80", {0, 1, 2, 3}},  // an overlong sequence: three invalid bytes
      {"\xC3"
       "A",
       {0, 1, 2}},                           // a lead byte without its continuation
      {"12:3\xC3\xA9", {0, 1, 2, 3, 4, 6}},  // é split at the fifth byte
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> decoded{0};
    for (std::size_t i = 0; i < c.text.size();) {
      decode_at(c.text, i);
      decoded.push_back(i);
    }
    EXPECT_EQ(decoded, c.stops) << testing::PrintToString(std::string(c.text));
    for (std::size_t i = 0; i <= c.text.size(); ++i) {
      const bool stop = std::ranges::find(c.stops, i) != c.stops.end();
      EXPECT_EQ(is_char_boundary(c.text, i), stop)
          << "offset " << i << " of " << testing::PrintToString(std::string(c.text));
    }
  }
  EXPECT_FALSE(is_char_boundary("abc", 4));
}

TEST(Utf8Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  \t\n mesa 4 \r\n"), "mesa 4");
  EXPECT_EQ(trim("\u00A0\u2003comanda\u3000"), "comanda");  // no-break, em and ideographic spaces
  EXPECT_EQ(trim("\u200Bx"), "\u200Bx");                    // zero-width space is not white space
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim_start("  a "), "a ");
  EXPECT_EQ(trim_end("  a "), "  a");
}

TEST(Utf8Text, UpperCasesPortuguese) {
  EXPECT_EQ(to_upper("pão à moda"), "PÃO À MODA");
  EXPECT_EQ(to_upper("straße"), "STRASSE");
}

TEST(Utf8Text, ValidatesUtf8) {
  EXPECT_TRUE(is_valid_utf8("ção €"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
}

}  // namespace
}  // namespace mesalo::text
