#include "tools/asset_pack/asset_pack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/assets/perfect_hash.h"
#include "support/expected_support.h"
#include "support/temp_dir.h"

namespace kestrovale::tools {
namespace {

using ::kestrovale::testing::ErrorIs;

TEST(AssetPackTest, ABuildOutputWithoutIndexHtmlIsRefused) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "dist" / "assets");
  const std::string dist = (dir.path() / "dist").string();
  EXPECT_THAT(read_dist(dist),
              ErrorIs(os::ErrorKind::NotFound,
                      dist + " has no index.html: build the user interface first (npm run "
                             "build:ui)"));
}

struct Keyed {
  std::string_view path;
};

TEST(AssetPackTest, ThePerfectHashGivesEveryKeyItsOwnSlot) {
  for (size_t count : {1u, 2u, 7u, 3000u}) {
    SCOPED_TRACE(count);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
      names.push_back("/assets/chunk-" + std::to_string(i) + ".js");
    const std::vector<std::string_view> keys(names.begin(), names.end());
    ASSERT_OK_AND_ASSIGN(const PhfLayout layout, build_perfect_hash(keys));
    std::vector<Keyed> slots;
    for (size_t index : layout.slots) slots.push_back({keys.at(index)});
    for (std::string_view key : keys) {
      const Keyed* found = shell::phf_find<Keyed>(layout.key, layout.displacements, slots, key);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(found->path, key);
    }
  }
}

TEST(AssetPackTest, DuplicateKeysAreRefused) {
  EXPECT_THAT(build_perfect_hash({"/a.js", "/b.js", "/a.js"}),
              ErrorIs(os::ErrorKind::Invalid, "duplicate table key /a.js"));
}

}  // namespace
}  // namespace kestrovale::tools
