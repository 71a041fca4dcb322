/*
 * Pins which relative paths a compiled Glob matches and which patterns Glob::compile refuses. Each
 * row compiles its own pattern and, if that succeeds, asks for a match of the whole path, so no
 * state passes between rows.
 */
#include "src/workspace/glob.h"

#include <gtest/gtest.h>

#include "support/expected_support.h"

namespace kestrovale::app::workspace {
namespace {

using kestrovale::testing::ErrorIs;

struct MatchCase {
  const char* pattern;
  const char* path;
  bool want;
};

TEST(GlobTest, MatchesWholeRelativePathsWithStarsClassesAndAlternatives) {
  // In a class, "]" right after the opening bracket and "-" at the front are literal. "?" takes
  // one character and not one byte, as the two-byte letter at the end of the accented path shows.
  // An empty alternative matches nothing, so "file{,.bak}" takes "file".
  const MatchCase cases[] = {
      {"*.ts", "src/a/b.ts", true},  // "*" crosses folders
      {"*.ts", "src/a/b.tsx", false},
      {"src/*.ts", "src/a/b.ts", true},
      {"?.md", "a.md", true},
      {"?.md", "ab.md", false},
      {"**/test/**", "test/a.ts", true},
      {"**/test/**", "src/test/unit/a.ts", true},
      {"**/test/**", "src/testing/a.ts", false},
      {"**/test/**", "src/test", false},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/xb", false},
      {"a/**", "a/b/c", true},
      {"a/**", "a", false},
      {"**", "anything/at/all", true},
      {"a**b", "a/x/b", true},
      {"*.{ts,tsx}", "src/App.tsx", true},
      {"*.{ts,tsx}", "src/App.js", false},
      {"{src,lib}/**/*.c", "lib/x/y.c", true},
      {"file{,.bak}", "file", true},
      {"[abc].txt", "b.txt", true},
      {"[!abc].txt", "b.txt", false},
      {"[^abc].txt", "d.txt", true},
      {"[a-c][]]", "b]", true},
      {"x[-a]", "x-", true},
      {"\\*.txt", "*.txt", true},
      {"\\*.txt", "a.txt", false},
      {"a,b", "a,b", true},
      {"README.md", "readme.md", false},  // case-sensitive
      {"d\u00e9j\u00e0/?", "d\u00e9j\u00e0/\u00fc", true},
      {"**/node_modules", "a/node_modules", true},
      {"**/node_modules", "node_modules", true},
      {"**/node_modules", "a/node_modules_x", false},
      {"**/node_modules/**", "node_modules", false},
      {"{ab}c{d}", "abcd", true},
      {"a{}b", "ab", true},
      {"x{ab,cd}y*z", "xcdy/z", true},
      {"x{ab,cd}y*z", "xaby", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.path);
    ASSERT_OK_AND_ASSIGN(Glob glob, Glob::compile(c.pattern));
    EXPECT_EQ(glob.matches(c.path), c.want);
  }
}

// A malformed pattern fails when it is compiled, with the pattern quoted in the message, so it
// never becomes a Glob that silently matches nothing.
TEST(GlobTest, RefusesMalformedPatternsWithTheReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"[", "error parsing glob '[': unclosed character class; missing ']'"},
      {"[z-a]", "error parsing glob '[z-a]': invalid range; 'z' > 'a'"},
      {"a\\", "error parsing glob 'a\\': dangling '\\'"},
      {"{a,{b}}", "error parsing glob '{a,{b}}': nested alternate groups are not allowed"},
      {"{a,b",
       "error parsing glob '{a,b': unclosed alternate group; missing '}' (maybe escape '{' with "
       "'[{]'?)"},
      {"a}",
       "error parsing glob 'a}': unopened alternate group; missing '{' (maybe escape '}' with "
       "'[}]'?)"},
  };
  for (const auto& [pattern, text] : cases) {
    EXPECT_THAT(Glob::compile(pattern), ErrorIs(os::ErrorKind::Invalid, text)) << pattern;
  }
}

TEST(GlobTest, KeepsManyAlternativesCheap) {
  std::string pattern;
  // Forty groups of two stand for 2^40 combinations, about 10^12, so writing out each alternative
  // as its own pattern would never finish.
  for (int i = 0; i < 40; ++i) pattern += "{a,b}";
  ASSERT_OK_AND_ASSIGN(Glob glob, Glob::compile(pattern + "*"));
  EXPECT_TRUE(glob.matches(std::string(40, 'a') + "tail"));
  // Thirty-nine groups match and the fortieth meets "c", so the match fails as late as it can.
  EXPECT_FALSE(glob.matches(std::string(39, 'a') + "c"));
}

}  // namespace
}  // namespace kestrovale::app::workspace
