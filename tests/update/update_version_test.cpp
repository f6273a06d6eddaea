/*
 * Tests semantic version handling. parse_semver accepts or refuses text and keeps build metadata,
 * compare_precedence orders two parsed versions by the sign of its result, and
 * is_newer_version(candidate, running) ignores build metadata and says false when either side
 * cannot be parsed.
 */
#include "update/version.hpp"

#include <gtest/gtest.h>

namespace mesalo::update {
namespace {

TEST(SemVerPrecedence, OrdersVersionsAsTheStandardDoes) {
  // Each version ranks strictly below the next.
  const char* ascending[] = {
      "0.2.6",      "0.2.7",        "0.2.8-alpha",   "0.2.8-alpha.1", "0.2.8-alpha.beta",
      "0.2.8-beta", "0.2.8-beta.2", "0.2.8-beta.11", "0.2.8-rc.1",    "0.2.8",
      "0.2.9",      "0.10.0",       "1.0.0",         "2.0.0",
  };
  // Each adjacent pair is checked in both directions. Example: beta.2 ranks below beta.11, so
  // numeric identifiers compare as numbers, not as text.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = parse_semver(ascending[i]);
    auto higher = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_LT(compare_precedence(*lower, *higher), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_precedence(*higher, *lower), 0) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(SemVerPrecedence, BuildMetadataDoesNotMakeAVersionNewer) {
  // Versions that differ only after '+' are equal in precedence, so neither counts as newer.
  EXPECT_FALSE(is_newer_version("0.2.7+build.9", "0.2.7"));
  EXPECT_FALSE(is_newer_version("0.2.7+b2", "0.2.7+b1"));
  EXPECT_FALSE(is_newer_version("0.2.7", "0.2.7+b1"));
  EXPECT_TRUE(is_newer_version("0.2.8+b1", "0.2.7+b9"));
  EXPECT_EQ(parse_semver("1.2.3-rc.1+exp.sha.5114f85")->build, "exp.sha.5114f85");
}

TEST(SemVerSyntax, RefusesWhatTheStandardDoesNot) {
  for (const char* text :
       {"v1.2.3", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
        "1.2.3+a..b", " 1.2.3", "1.2.3 ", "1.2.3-a b", "1.-2.3", "", "18446744073709551616.0.0", "abc"}) {
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
  for (const char* text : {"0.0.0", "1.2.3-0", "1.2.3-x-y.0a", "1.2.3+001", "18446744073709551615.0.0"}) {
    EXPECT_TRUE(parse_semver(text)) << '"' << text << '"';
  }
}

TEST(SemVerPrecedence, NothingIsNewerThanAnUnreadableRunningVersion) {
  EXPECT_FALSE(is_newer_version("0.2.8", "dev"));
  EXPECT_FALSE(is_newer_version("latest", "0.2.7"));
}

}  // namespace
}  // namespace mesalo::update
