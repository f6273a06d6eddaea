#include "support/text.hpp"

#include <gtest/gtest.h>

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
