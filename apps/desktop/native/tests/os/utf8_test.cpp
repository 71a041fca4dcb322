#include "os/utf8.h"

#include <gtest/gtest.h>

namespace kestrovale::os {
namespace {

TEST(Utf8Test, TellsWellFormedTextFromIllFormedBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"ascii", "abc", true, "abc"},
      {"multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\xA6\x80", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\xA6\x80"},
      {"lone continuation", "a\x80z", false, "a" + r + "z"},
      {"overlong", "\xC0\xAF", false, r + r},
      {"surrogate", "\xED\xA0\x80", false, r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, r + r + r + r},
      {"truncated at the end", "x\xE2\x82", false, "x" + r},
      {"truncated before ascii", "\xF0\x9F\xA6z", false, r + "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
  }
}

TEST(Utf8Test, PrefixCountsCodePointsNotBytes) {
  EXPECT_EQ(utf8_prefix("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(utf8_prefix("\xF0\x9F\xA6\x80x", 1), "\xF0\x9F\xA6\x80");
  EXPECT_EQ(utf8_prefix("abc", 5), "abc");
  EXPECT_EQ(utf8_prefix("abc", 0), "");
}

TEST(Utf8Test, TrimDropsUnicodeWhiteSpaceButKeepsIllFormedBytes) {
  EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80 a b\r\n\xC2\xA0"), "a b");
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\xA8\t"), "");
  EXPECT_EQ(trim_unicode_whitespace(""), "");
  // Read as a two-byte sequence, these bytes would decode to U+0085 (NEXT LINE).
  EXPECT_EQ(trim_unicode_whitespace(" \x82\x85 "), "\x82\x85");
  EXPECT_EQ(trim_unicode_whitespace("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace kestrovale::os
