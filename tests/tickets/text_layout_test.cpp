/*
 * Table-driven tests of two text helpers. shorten_name fits a name into n characters: first it
 * drops middle names, then it cuts the last name to an initial, then it cuts the first name.
 * wrap_words fills lines greedily up to a width and splits any word longer than the width.
 */
#include "tickets/text_layout.hpp"

#include <gtest/gtest.h>

namespace mesalo::tickets {
namespace {

TEST(ShortenName, KeepsNamesRecognisableWithinTheLimit) {
  const struct {
    const char* name;
    std::size_t n;
    const char* expected;
  } cases[] = {
      {"Maria Clara Souza", 17, "Maria Clara Souza"},
      {"Maria Clara Souza", 11, "Maria Souza"},
      {"Maria Clara Souza", 8, "Maria S."},
      {"Maria Clara Souza", 4, "Mari"},
      {"Bartolomeu", 5, "Barto"},
      {"Maria Clara Souza", 0, ""},
      {"  Ana \t\n Paula  ", 24, "Ana Paula"},  // white space normalised
      {"João Ávila Çardoso", 9, "João Ç."},     // counted in characters, not bytes
      {" \u00A0 ", 5, ""},
  };
  // Each failure names the input and limit, so a bad row can be found in the table.
  for (const auto& c : cases) EXPECT_EQ(shorten_name(c.name, c.n), c.expected) << c.name << " / " << c.n;
}

TEST(WrapWords, FillsLinesGreedilyAndCutsLongWords) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(wrap_words("Sem cebola e bem passado", 10), (Lines{"Sem cebola", "e bem", "passado"}));
  EXPECT_EQ(wrap_words("abcdefghijklmnopqrstuvwxy", 10), (Lines{"abcdefghij", "klmnopqrst", "uvwxy"}));
  // The long word starts its own line, and its 5-letter tail shares a line with "cd".
  EXPECT_EQ(wrap_words("ab abcdefghijklmnopqrstuvwxy cd", 10),
            (Lines{"ab", "abcdefghij", "klmnopqrst", "uvwxy cd"}));
  EXPECT_EQ(wrap_words(" \n\t ", 10), Lines{});
  // Newlines are treated like spaces, so separate lines are joined.
  EXPECT_EQ(wrap_words("linha um\nlinha dois", 40), Lines{"linha um linha dois"});
  // "ção ção" is 7 characters and fills the width exactly, so the count is in characters.
  EXPECT_EQ(wrap_words("ção ção ção", 7), (Lines{"ção ção", "ção"}));
  // A width of 0 still makes progress, one character per line.
  EXPECT_EQ(wrap_words("abc", 0), (Lines{"a", "b", "c"}));
}

}  // namespace
}  // namespace mesalo::tickets
