/*
 * Compiles each pattern of a table into a GlobPattern and matches it against a text. The rows pin
 * down that both ends are anchored, that case counts, that a star may stand for nothing at all and
 * that no other character is a wildcard.
 */
#include "shell/acl/glob.h"

#include <gtest/gtest.h>

namespace kestrovale::shell::acl {
namespace {

TEST(GlobTest, MatchesTheWholeTextCaseSensitivelyWithStarsForAnyRun) {
  struct Case {
    const char* pattern;
    const char* text;
    bool want;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"https://*", "https://a.b/c", true},
      {"https://*", "https://", true},
      {"https://*", "HTTPS://a", false},
      {"https://*", "file:///etc/passwd", false},
      {"mailto:*", "mailto:x@y", true},
      {"*", "", true},
      {"*", "any/thing", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "a-b-b-c", true},
      {"a*b*c", "acb", false},
      {"ab*ba", "aba", false},  // the two ends may not share a character
      {"*.localhost", "x.localhost", true},
      {"x?y", "x?y", true},  // only the star is special
      {"x?y", "xay", false},
  };
  for (const Case& c : cases) {
    // The assertion prints just the two booleans, so the trace is what identifies the failing row.
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    EXPECT_EQ(GlobPattern(c.pattern).matches(c.text), c.want);
  }
}

}  // namespace
}  // namespace kestrovale::shell::acl
