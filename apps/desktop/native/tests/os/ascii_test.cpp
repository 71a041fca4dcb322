#include "os/ascii.h"

#include <gtest/gtest.h>

namespace kestrovale::os {
namespace {

TEST(AsciiTest, FoldsOnlyTheTwoAlphabets) {
  // The neighbours of A-Z and a-z and every non-ASCII byte (here Latin-1 "É" and UTF-8 "İ")
  // stay as they are.
  const std::string mixed = "@AZ[`az{\xC9\xC4\xB0";
  EXPECT_EQ(ascii_lower(mixed), "@az[`az{\xC9\xC4\xB0");
  EXPECT_EQ(ascii_upper(mixed), "@AZ[`AZ{\xC9\xC4\xB0");
  EXPECT_EQ(ascii_lower('Q'), 'q');
  EXPECT_EQ(ascii_upper('q'), 'Q');
}

TEST(AsciiTest, ComparesIgnoringCase) {
  EXPECT_TRUE(equals_ignoring_ascii_case("WebSocket", "websocket"));
  EXPECT_FALSE(equals_ignoring_ascii_case("websocket", "websockets"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC9", "\xE9"));
  EXPECT_TRUE(starts_with_ignoring_ascii_case("<TITLE>x", "<title>"));
  EXPECT_FALSE(starts_with_ignoring_ascii_case("<tit", "<title>"));
  EXPECT_TRUE(ends_with_ignoring_ascii_case("INDEX.HTML", ".html"));
  EXPECT_FALSE(ends_with_ignoring_ascii_case("ml", ".html"));
}

}  // namespace
}  // namespace kestrovale::os
