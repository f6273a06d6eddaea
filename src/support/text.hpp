#pragma once
// UTF-8 text helpers. "Characters" are Unicode scalar values; invalid bytes count as one
// character each, so nothing here ever fails.
#include <cstddef>
#include <string>
#include <string_view>

namespace mesalo::text {

// Number of characters.
std::size_t char_count(std::string_view s);
// The first `n` characters (all of `s` when it has fewer).
std::string_view take_chars(std::string_view s, std::size_t n);
// True when byte offset `i` starts a character or is the end of `s`, characters counted as
// `decode_at` reads them (an invalid byte is one character).
bool is_char_boundary(std::string_view s, std::size_t i);
// Strips Unicode white space (the White_Space property) at both ends.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Unicode upper case (full mappings, locale-independent).
std::string to_upper(std::string_view s);
// The text with every control character (C0, DEL, C1, and the line and paragraph separators)
// replaced by a blank, so a text from outside cannot split a log line.
std::string single_line(std::string_view s);
// Unicode lower case (full mappings, locale-independent).
std::string to_lower(std::string_view s);
// True when `s` is valid UTF-8.
bool is_valid_utf8(std::string_view s);

// Decodes the character at `s[i]`; on return `i` points past it. Invalid bytes give U+FFFD
// and advance by one.
char32_t decode_at(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);

}  // namespace mesalo::text
