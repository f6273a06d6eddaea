/*
 * Lays text out by character count: split_words finds white space through text::trim_start,
 * shorten_name joins those words with single spaces and falls back step by step until the name
 * fits, and wrap_words packs the same words greedily into lines. Since both rest on split_words,
 * they treat white space the same way.
 */
#include "tickets/text_layout.hpp"

#include <fmt/format.h>

#include "support/text.hpp"

namespace mesalo::tickets {

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::string_view rest = text::trim(text);
  while (!rest.empty()) {
    // The word runs up to the first white space: the first byte that trim_start would drop.
    std::size_t end = 0;
    while (end < rest.size()) {
      std::size_t next = end;
      text::decode_at(rest, next);
      // A character is white space exactly when trim_start would drop it, which shows as the
      // remaining length shrinking.
      if (text::trim_start(rest.substr(end)).size() != rest.size() - end) break;
      end = next;
    }
    words.push_back(rest.substr(0, end));
    rest = text::trim_start(rest.substr(end));
  }
  return words;
}

std::string shorten_name(std::string_view name, std::size_t n) {
  const auto words = split_words(name);
  const std::string normalised = fmt::format("{}", fmt::join(words, " "));
  if (normalised.empty() || text::char_count(normalised) <= n) return normalised;
  if (words.size() == 1) return std::string(text::take_chars(normalised, n));
  const std::string_view first = words.front();
  const std::string_view last = words.back();
  // Example with n = 10 and "Maria  da Silva": normalised "Maria da Silva" is 14 characters and
  // "Maria Silva" is 11, so "Maria S." (8) is returned.
  if (std::string both = fmt::format("{} {}", first, last); text::char_count(both) <= n) return both;
  if (std::string initial = fmt::format("{} {}.", first, text::take_chars(last, 1));
      text::char_count(initial) <= n) {
    return initial;
  }
  return std::string(text::take_chars(first, n));
}

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
  // A zero width would never consume a word; one character per line is the nearest layout.
  if (width == 0) width = 1;
  std::vector<std::string> lines;
  std::string current;
  std::size_t current_chars = 0;
  const auto push_current = [&] {
    if (!current.empty()) lines.push_back(std::move(current));
    current.clear();
    current_chars = 0;
  };
  for (std::string_view word : split_words(text)) {
    std::size_t word_chars = text::char_count(word);
    // Width 5 and "abcdefgh ij": "abcde" is emitted here and "fgh" becomes the current line; "ij"
    // would then need 6 characters and starts a new line, giving "abcde", "fgh", "ij".
    while (word_chars > width) {
      push_current();
      const std::string_view piece = text::take_chars(word, width);
      lines.emplace_back(piece);
      word.remove_prefix(piece.size());
      word_chars -= width;
    }
    if (current.empty()) {
      // A word that is an exact multiple of width leaves an empty remainder here, and push_current
      // never emits an empty line.
      current = word;
      current_chars = word_chars;
    } else if (current_chars + 1 + word_chars <= width) {
      current += ' ';
      current += word;
      current_chars += 1 + word_chars;
    } else {
      push_current();
      current = word;
      current_chars = word_chars;
    }
  }
  push_current();
  return lines;
}

}  // namespace mesalo::tickets
