/*
 * Tables of version strings go through the parser: good ones must yield the expected parts and
 * print back to the same text, bad ones must give an Invalid error that quotes the input.
 */
#include "shell/semver.h"

#include <gtest/gtest.h>

#include "support/expected_support.h"

namespace kestrovale::shell {
namespace {

TEST(SemverTest, ParsesValidVersions) {
  // Only the first hyphen starts the pre-release part, so "rc-1" stays whole. Build text keeps its
  // leading zeros, as "007" shows.
  const std::pair<std::string_view, SemVer> cases[] = {
      {"0.1.20", {0, 1, 20, "", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-rc-1+build.5", {1, 0, 0, "rc-1", "build.5"}},
      {"10.20.30+007", {10, 20, 30, "", "007"}},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    ASSERT_OK_AND_ASSIGN(const SemVer version, parse_semver(text));
    EXPECT_EQ(version, want);
    EXPECT_EQ(to_string(version), text);
  }
}

TEST(SemverTest, RefusesMalformedVersions) {
  for (std::string_view text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
        "v1.2.3", "1.2.3 ", "99999999999999999999.0.0"}) {
    // "1.2.3-01" fails for the leading zero of a numeric pre-release part; the last entry has a
    // major number too large for 64 bits.
    SCOPED_TRACE(text);
    EXPECT_THAT(
        parse_semver(text),
        testing::ErrorIs(os::ErrorKind::Invalid, "invalid semantic version: " + std::string(text)));
  }
}

}  // namespace
}  // namespace kestrovale::shell
