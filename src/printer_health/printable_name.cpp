/*
 * Turns a printer's raw model reply into a short display text, rejecting replies that leave too
 * little readable text.
 */
#include "printer_health/printable_name.hpp"

#include <algorithm>

namespace mesalo::printer_health {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::optional<std::string> sanitize_printable_name(std::span<const std::uint8_t> reply) {
  // Only one underscore is dropped, so "__X" keeps one.
  if (!reply.empty() && reply.front() == '_') reply = reply.subspan(1);
  auto nul = std::find(reply.begin(), reply.end(), std::uint8_t{0});
  std::string text;
  for (auto it = reply.begin(); it != nul; ++it) {
    // Control bytes and bytes above 0x7E are dropped rather than replaced, so the text closes up
    // around them.
    if (*it >= 0x20 && *it <= 0x7E) text.push_back(static_cast<char>(*it));
  }
  auto first = std::find_if_not(text.begin(), text.end(), is_blank);
  // base() turns the reverse position into the end just past the last non-blank character.
  auto last = std::find_if_not(text.rbegin(), text.rend(), is_blank).base();
  // A text that is all blanks leaves first at or beyond last and becomes empty; "_ TM-T20 \0xyz"
  // gives "TM-T20".
  text = first < last ? std::string(first, last) : std::string();

  bool has_letter = std::any_of(text.begin(), text.end(),
                                [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
  // "A1" passes, while "12" (no letter) and "A" (too short) give nothing.
  if (text.size() < 2 || !has_letter) return std::nullopt;
  if (text.size() > 64) text.resize(64);
  return text;
}

}  // namespace mesalo::printer_health
