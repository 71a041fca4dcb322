#include "os/time_format.h"

#include <gtest/gtest.h>

namespace kestrovale::os {
namespace {

using namespace std::chrono;

SystemTime at(sys_days day, hours h, minutes m, seconds s, microseconds us) {
  return SystemTime(day + h + m + s + us);
}

TEST(TimeFormatTest, FormatsEveryLayoutInUtc) {
  struct Case {
    const char* name;
    SystemTime time;
    const char* micros;
    const char* rfc3339;
    const char* brackets;
  };
  const Case cases[] = {
      {"ordinary", at(2025y / 1 / 31, 14h, 3min, 7s, 250113us), "2025-01-31T14:03:07.250113Z",
       "2025-01-31T14:03:07.250Z", "[2025-01-31][14:03:07]"},
      {"whole second", at(2024y / 12 / 1, 0h, 0min, 0s, 0us), "2024-12-01T00:00:00.000000Z",
       "2024-12-01T00:00:00.000Z", "[2024-12-01][00:00:00]"},
      {"before the epoch", at(1969y / 12 / 31, 23h, 59min, 59s, 500000us),
       "1969-12-31T23:59:59.500000Z", "1969-12-31T23:59:59.500Z", "[1969-12-31][23:59:59]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_utc_micros(c.time), c.micros);
    EXPECT_EQ(format_rfc3339_utc(c.time), c.rfc3339);
    EXPECT_EQ(format_log_brackets(c.time), c.brackets);
  }
}

TEST(TimeFormatTest, WritesTheOffsetFormWithTheShortestExactFraction) {
  const sys_days day = 2025y / 1 / 31;
  const auto base = day + 14h + 3min + 7s;
  EXPECT_EQ(format_rfc3339_offset(SystemTime(base)), "2025-01-31T14:03:07+00:00");
  EXPECT_EQ(format_rfc3339_offset(SystemTime(base + 250ms)), "2025-01-31T14:03:07.250+00:00");
  EXPECT_EQ(format_rfc3339_offset(SystemTime(base + 250100us)), "2025-01-31T14:03:07.250100+00:00");
  EXPECT_EQ(format_rfc3339_offset(SystemTime(base + 1ns)), "2025-01-31T14:03:07.000000001+00:00");
  EXPECT_EQ(
      format_rfc3339_offset(SystemTime(sys_days(1969y / 12 / 31) + 23h + 59min + 59s + 500ms)),
      "1969-12-31T23:59:59.500+00:00");
}

}  // namespace
}  // namespace kestrovale::os
