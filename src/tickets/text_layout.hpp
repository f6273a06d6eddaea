#pragma once
// Fitting names and notes into a ticket's columns. Lengths are counted in characters (Unicode
// scalar values), never bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mesalo::tickets {

// At most n characters of a name, keeping it recognisable: the whole (white space normalised),
// else first and last word, else first word and last initial ("Maria S."), else the first word cut.
std::string shorten_name(std::string_view name, std::size_t n);

// Greedy word wrap to lines of at most `width` characters; longer words are cut into pieces.
// Line breaks count as white space.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width);

// The words of `text`, split at Unicode white space.
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace mesalo::tickets
