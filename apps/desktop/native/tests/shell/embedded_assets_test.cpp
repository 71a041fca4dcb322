#include "shell/assets/embedded_assets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/asset_fixture.h"
#include "support/expected_support.h"

namespace kestrovale::shell {
namespace {

using ::kestrovale::testing::fixture_files;
using ::kestrovale::testing::kAppScriptHash;
using ::kestrovale::testing::kVendorScriptHash;
using ::kestrovale::testing::PackedFixture;

TEST(EmbeddedAssetsTest, FindsEveryFileAndGetReturnsItsBytes) {
  PackedFixture fixture;
  const EmbeddedAssets assets = fixture.assets();
  std::set<std::string> expected_paths;
  for (const tools::DistFile& file : fixture_files()) {
    SCOPED_TRACE(file.path);
    expected_paths.insert(file.path);
    ASSERT_NE(assets.find(file.path), nullptr);
    EXPECT_EQ(assets.get(file.path), file.content);
  }
  std::set<std::string> iterated;
  assets.iterate([&](std::string_view path, std::string_view stored) {
    iterated.emplace(path);
    EXPECT_FALSE(stored.empty());
  });
  EXPECT_EQ(iterated, expected_paths);
}

TEST(EmbeddedAssetsTest, MissesPathsThatDifferInOneByteOrLackTheLeadingSlash) {
  PackedFixture fixture;
  const EmbeddedAssets assets = fixture.assets();
  std::vector<std::string> misses = {"/index.htm", "index.html", "/Index.html",
                                     "/",          "",           "/assets/app-Ab12Cd34"};
  for (const tools::DistFile& file : fixture_files()) {
    std::string changed = file.path;
    changed.back() = static_cast<char>(changed.back() + 1);
    misses.push_back(changed);
  }
  for (const std::string& path : misses) {
    SCOPED_TRACE(path);
    EXPECT_EQ(assets.find(path), nullptr);
    EXPECT_EQ(assets.get(path), std::nullopt);
  }
}

TEST(EmbeddedAssetsTest, ScriptHashesListEveryScriptForAnyPage) {
  PackedFixture fixture;
  const EmbeddedAssets assets = fixture.assets();
  for (std::string_view page : {"/index.html", "/settings.html"}) {
    SCOPED_TRACE(page);
    std::vector<std::string_view> values;
    for (const CspHash& hash : assets.script_hashes(page)) {
      EXPECT_EQ(hash.kind, CspHashKind::Script);
      EXPECT_EQ(hash.value.size(), 53u);
      values.push_back(hash.value);
    }
    EXPECT_THAT(values, ::testing::ElementsAre(kAppScriptHash, kVendorScriptHash));
  }
}

TEST(EmbeddedAssetsTest, AStreamThatDoesNotDecompressReadsAsMissing) {
  PackedFixture fixture;
  fixture.corrupt("/assets/app-Ab12Cd34.js");
  const EmbeddedAssets assets = fixture.assets();
  EXPECT_NE(assets.find("/assets/app-Ab12Cd34.js"), nullptr);
  EXPECT_EQ(assets.get("/assets/app-Ab12Cd34.js"), std::nullopt);
  EXPECT_EQ(assets.get("/assets/vendor-Zz_9-xY0.js"), "export const answer = 42;\n");
}

TEST(EmbeddedAssetsTest, AnEmptyTableFindsNothing) {
  EXPECT_EQ(EmbeddedAssets().get("/index.html"), std::nullopt);
  EXPECT_TRUE(EmbeddedAssets().script_hashes("/index.html").empty());
}

}  // namespace
}  // namespace kestrovale::shell
