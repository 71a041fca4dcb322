#include "shell/window_badge.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "support/expected_support.h"

namespace kestrovale::shell {
namespace {

using kestrovale::testing::ErrorText;

struct Published {
  std::string desktop_id;
  std::optional<std::int64_t> total;
  bool operator==(const Published&) const = default;
};

class BadgeBookTest : public ::testing::Test {
 protected:
  std::vector<Published> published_;
  std::optional<os::Error> failure_;
  BadgeBook book_{
      "com.kestrovale.desktop",
      [this](std::string_view id, std::optional<std::int64_t> total) -> os::Result<void> {
        if (failure_.has_value()) return *failure_;
        published_.push_back({std::string(id), total});
        return {};
      }};
};

TEST_F(BadgeBookTest, PublishesTheTotalOfTheWindowsCountsUnderTheDesktopFile) {
  EXPECT_OK(book_.set("main", 3));
  EXPECT_OK(book_.set("mobile-preview", 2));
  EXPECT_OK(book_.set("main", 1));
  EXPECT_OK(book_.set("main", std::nullopt));
  EXPECT_OK(book_.set("mobile-preview", std::nullopt));
  const std::vector<Published> want = {{"com.kestrovale.desktop.desktop", 3},
                                       {"com.kestrovale.desktop.desktop", 5},
                                       {"com.kestrovale.desktop.desktop", 3},
                                       {"com.kestrovale.desktop.desktop", 2},
                                       {"com.kestrovale.desktop.desktop", std::nullopt}};
  EXPECT_EQ(published_, want);
}

TEST_F(BadgeBookTest, TotalSaturatesInsteadOfOverflowing) {
  EXPECT_OK(book_.set("main", std::numeric_limits<std::int64_t>::max()));
  EXPECT_OK(book_.set("mobile-preview", 7));
  EXPECT_EQ(book_.total(), std::numeric_limits<std::int64_t>::max());
}

TEST_F(BadgeBookTest, AFailedPublishRecordsNothing) {
  EXPECT_OK(book_.set("main", 4));
  failure_ = os::Error::io("no session bus");
  EXPECT_THAT(book_.set("main", 9), ErrorText("no session bus"));
  EXPECT_EQ(book_.total(), 4);
}

}  // namespace
}  // namespace kestrovale::shell
