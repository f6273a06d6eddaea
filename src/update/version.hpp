#pragma once
// Semantic versions (major.minor.patch, optional pre-release, optional build metadata) and
// their order. Build metadata never makes an offered version newer; only the start-up judgement
// of the last install lets it decide, last.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mesalo::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release{};
  std::string build{};
};

// Strict syntax: no leading "v", no blanks, numbers without leading zeros.
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as `a` ranks below, equal to or above `b`; build metadata ignored.
int compare_precedence(const SemVer& a, const SemVer& b);

// Precedence first; when that is equal, the build metadata decides: none ranks below some, then
// dot-separated identifiers as pre-release identifiers compare, then the longer list ranks above.
int compare_with_build_metadata(const SemVer& a, const SemVer& b);

// True when `candidate` parses and ranks above `running` (which must parse too).
bool is_newer_version(std::string_view candidate, std::string_view running);

}  // namespace mesalo::update
