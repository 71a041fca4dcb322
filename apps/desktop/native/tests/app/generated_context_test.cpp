#include "src/generated_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "shell/assets/asset_protocol.h"
#include "src/embedded_asset_table.h"

namespace kestrovale::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPolicy =
    "default-src 'self' ipc: http://ipc.localhost; connect-src 'self' ipc: http://ipc.localhost "
    "wss: https:; img-src 'self' data: https: asset: http://asset.localhost; media-src 'self' "
    "asset: http://asset.localhost; font-src 'self' data: asset: http://asset.localhost; "
    "style-src 'self' 'unsafe-inline' asset: http://asset.localhost; script-src 'self' asset: "
    "http://asset.localhost; frame-src 'self' http://localhost:* http://127.0.0.1:*";

const shell::AppContext& context() {
  static const shell::AppContext built =
      generated_context(shell::EmbeddedAssets(embedded_asset_table()));
  return built;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GeneratedContextTest, ThePolicyIsTheFixedText) {
  const std::string& policy = context().config.security.content_security_policy;
  EXPECT_EQ(policy.size(), 431u);
  EXPECT_EQ(policy, kPolicy);
}

TEST(GeneratedContextTest, HoldsTheIdentityPackageAndPluginSettings) {
  const shell::AppConfig& config = context().config;
  EXPECT_EQ(config.product_name, "Kestrovale Desktop");
  EXPECT_EQ(config.identifier, "com.kestrovale.desktop");
  EXPECT_EQ(config.version, (shell::SemVer{0, 1, 20, "", ""}));
  EXPECT_EQ(config.build.dev_url, "http://localhost:1420/");
  EXPECT_EQ(context().package_info.name, "Kestrovale Desktop");
  EXPECT_EQ(context().package_info.package_name, "kestrovale-desktop");
  EXPECT_EQ(context().package_info.version, config.version);
  ASSERT_TRUE(config.plugin_settings("deep-link").has_value());
  EXPECT_EQ(nlohmann::json::parse(*config.plugin_settings("deep-link")),
            nlohmann::json::parse(R"({"desktop":{"schemes":["kestrovale"]},"mobile":[]})"));
  EXPECT_EQ(config.plugin_settings("updater"), std::nullopt);
}

TEST(GeneratedContextTest, DeclaresTheMainWindowOnly) {
  ASSERT_EQ(context().config.windows.size(), 1u);
  const shell::WindowConfig& w = context().config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Kestrovale");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1280.0, 820.0));
  EXPECT_EQ(w.min_width, 720.0);
  EXPECT_EQ(w.min_height, 480.0);
  EXPECT_EQ(w.max_width, std::nullopt);
  EXPECT_TRUE(w.create && w.center && w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.focus && w.visible && w.decorations && w.drag_drop_enabled);
  EXPECT_FALSE(w.zoom_hotkeys_enabled || w.incognito || w.fullscreen || w.maximized);
  EXPECT_EQ(w.theme, shell::WindowTheme::Dark);
}

TEST(GeneratedContextTest, TheDefaultIconIsANavyRoundedSquare) {
  const shell::Icon& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  ASSERT_EQ(icon.rgba.size(), 1024u);
  EXPECT_EQ(icon.rgba[3], 0);  // top-left corner: transparent
  const size_t centre = (8 * 16 + 8) * 4;
  EXPECT_THAT(std::vector<uint8_t>(icon.rgba.begin() + centre, icon.rgba.begin() + centre + 4),
              ::testing::ElementsAre(0x14, 0x1e, 0x3c, 0xff));
}

// The table built from the real user-interface build output.
TEST(GeneratedContextTest, TheEmbeddedTableHoldsEveryBuiltFileAndServesTheIndex) {
  const fs::path dist = KESTROVALE_DIST_DIR;
  size_t scripts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = "/" + entry.path().lexically_relative(dist).generic_string();
    SCOPED_TRACE(path);
    EXPECT_EQ(context().assets.get(path), read_file(entry.path()));
    scripts += path.ends_with(".js");
  }
  const shell::AssetResponse response =
      shell::serve_asset(context().assets, context().config.security.content_security_policy, "/");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, read_file(dist / "index.html"));
  ASSERT_EQ(response.headers.size(), 1u);
  const std::string& served = response.headers[0].second;
  size_t hashes = 0;
  for (size_t at = served.find("'sha256-"); at != std::string::npos;
       at = served.find("'sha256-", at + 1)) {
    ++hashes;
  }
  EXPECT_GT(scripts, 0u);
  EXPECT_EQ(hashes, scripts);
}

}  // namespace
}  // namespace kestrovale::app
