/*
 * Parses semantic-version text into SemVer and orders versions. parse_semver splits off the build
 * metadata at the first '+' and the pre-release at the first remaining '-', then requires exactly
 * three numeric core parts. Comparison goes major, minor, patch, then pre-release identifiers, and
 * compare_with_build_metadata adds the build identifiers as a final tie-break.
 */
#include "update/version.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace mesalo::update {

namespace {

bool is_identifier_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// Leading zeros are rejected, and a value beyond the uint64 range makes from_chars fail, so
// "18446744073709551616" yields nothing.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Always returns at least one part. "" gives one empty part, and "a..b" or "a." give an empty part
// in the middle or at the end, which valid_identifiers then rejects.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool valid_identifiers(const std::vector<std::string_view>& parts, bool numeric_without_leading_zero) {
  for (std::string_view part : parts) {
    if (part.empty() || !std::ranges::all_of(part, is_identifier_char)) return false;
    if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part.front() == '0')
      return false;
  }
  return true;
}

// An all-zero string keeps its last digit, so "000" becomes "0".
std::string_view without_leading_zeros(std::string_view digits) {
  std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? digits.substr(digits.size() - 1) : digits.substr(first);
}

// Numeric identifiers rank below alphanumeric ones, which compare by byte order. "10" ranks above
// "9" because the longer digit string without leading zeros is the larger number.
int compare_identifier(std::string_view a, std::string_view b) {
  bool a_numeric = all_digits(a);
  bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Equal-length digit strings without leading zeros compare as numbers do. Build metadata may
    // have leading zeros: they count only when the numbers are equal ("01" above "1").
    std::string_view x = without_leading_zeros(a);
    std::string_view y = without_leading_zeros(b);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

template <class T>
int three_way(T a, T b) {
  return a < b ? -1 : (a == b ? 0 : 1);
}

// Dot-separated identifiers, one by one; when those shared are equal, the longer list ranks above.
template <class List>
int compare_identifiers(const List& x, const List& y) {
  std::size_t common = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (int c = compare_identifier(x[i], y[i])) return c;
  }
  return three_way(x.size(), y.size());
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The '+' is split off first so that a '-' inside build metadata is not taken as the start of
  // the pre-release. "1.0.0-rc-1+b-2" yields pre-release ["rc-1"] and build "b-2".
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    if (!valid_identifiers(split_dots(build), false)) return std::nullopt;
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto parts = split_dots(text.substr(dash + 1));
    if (!valid_identifiers(parts, true)) return std::nullopt;
    for (auto part : parts) version.pre_release.emplace_back(part);
    text = text.substr(0, dash);
  }
  auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  auto major = parse_number(core[0]);
  auto minor = parse_number(core[1]);
  auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare_precedence(const SemVer& a, const SemVer& b) {
  if (int c = three_way(a.major, b.major)) return c;
  if (int c = three_way(a.minor, b.minor)) return c;
  if (int c = three_way(a.patch, b.patch)) return c;
  // A version without a pre-release ranks above one with a pre-release: for "1.0.0" against
  // "1.0.0-rc", three_way(true, false) is 1.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return three_way(a.pre_release.empty(), b.pre_release.empty());
  }
  return compare_identifiers(a.pre_release, b.pre_release);
}

int compare_with_build_metadata(const SemVer& a, const SemVer& b) {
  if (int c = compare_precedence(a, b)) return c;
  // No build metadata ranks below some, and two empty builds are equal.
  if (a.build.empty() || b.build.empty()) return three_way(!a.build.empty(), !b.build.empty());
  return compare_identifiers(split_dots(a.build), split_dots(b.build));
}

bool is_newer_version(std::string_view candidate, std::string_view running) {
  auto c = parse_semver(candidate);
  auto r = parse_semver(running);
  // Any text that does not parse makes the result false, so a malformed offer is never taken as
  // newer.
  return c && r && compare_precedence(*c, *r) > 0;
}

}  // namespace mesalo::update
