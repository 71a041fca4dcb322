#include "src/generated_context.h"

#include <array>
#include <boost/url/parse.hpp>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "shell/acl/authority.h"
#include "shell/acl/capabilities.h"
#include "shell/acl/manifests.h"

namespace kestrovale::app {
namespace {

constexpr std::string_view kProductName = "Kestrovale Desktop";
constexpr std::string_view kVersion = "0.1.20";
constexpr std::string_view kIdentifier = "com.kestrovale.desktop";
constexpr std::string_view kPackageName = "kestrovale-desktop";

constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' ipc: http://ipc.localhost; "
    "connect-src 'self' ipc: http://ipc.localhost wss: https:; "
    "img-src 'self' data: https: asset: http://asset.localhost; "
    "media-src 'self' asset: http://asset.localhost; "
    "font-src 'self' data: asset: http://asset.localhost; "
    "style-src 'self' 'unsafe-inline' asset: http://asset.localhost; "
    "script-src 'self' asset: http://asset.localhost; "
    "frame-src 'self' http://localhost:* http://127.0.0.1:*";

constexpr std::string_view kDevUrl = "http://localhost:1420/";
constexpr std::string_view kFrontendDist = "../dist";

constexpr std::string_view kDeepLinkSettings =
    R"({"desktop":{"schemes":["kestrovale"]},"mobile":[]})";

constexpr std::string_view kBadVersion = "the built-in version does not parse: ";
constexpr std::string_view kBadUrl = "the built-in development server address does not parse: ";
constexpr std::string_view kBadAuthority = "the built-in command authority does not resolve: ";

// The default window icon: a dark navy rounded square, 16 × 16, edges smoothed by sampling each
// pixel 4 × 4 times.
constexpr uint32_t kIconSize = 16;
constexpr int kIconSamples = 4;
constexpr double kIconRadius = 3.5;
constexpr std::array<uint8_t, 3> kIconColour{0x14, 0x1e, 0x3c};

constexpr bool inside_rounded_square(double x, double y) {
  const double low = kIconRadius, high = kIconSize - kIconRadius;
  const double dx = x < low ? low - x : (x > high ? x - high : 0);
  const double dy = y < low ? low - y : (y > high ? y - high : 0);
  return dx * dx + dy * dy <= kIconRadius * kIconRadius;
}

constexpr std::array<uint8_t, kIconSize * kIconSize * 4> draw_default_icon() {
  std::array<uint8_t, kIconSize * kIconSize * 4> rgba{};
  for (uint32_t row = 0; row < kIconSize; ++row) {
    for (uint32_t column = 0; column < kIconSize; ++column) {
      int covered = 0;
      for (int sy = 0; sy < kIconSamples; ++sy) {
        for (int sx = 0; sx < kIconSamples; ++sx) {
          covered += inside_rounded_square(column + (sx + 0.5) / kIconSamples,
                                           row + (sy + 0.5) / kIconSamples);
        }
      }
      uint8_t* pixel = &rgba[(row * kIconSize + column) * 4];
      pixel[0] = kIconColour[0];
      pixel[1] = kIconColour[1];
      pixel[2] = kIconColour[2];
      pixel[3] = static_cast<uint8_t>(covered * 255 / (kIconSamples * kIconSamples));
    }
  }
  return rgba;
}

constexpr auto kDefaultIcon = draw_default_icon();

shell::WindowConfig main_window() {
  shell::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Kestrovale";
  w.width = 1280;
  w.height = 820;
  w.min_width = 720;
  w.min_height = 480;
  w.center = true;
  w.theme = shell::WindowTheme::Dark;
  w.drag_drop_enabled = true;
  w.zoom_hotkeys_enabled = false;
  w.incognito = false;
  w.title_bar_style = shell::TitleBarStyle::Overlay;
  w.hidden_title = true;
  w.traffic_light_position = shell::LogicalPosition{16, 18};
  w.window_effects = shell::WindowEffects{{"sidebar"}, "active", 0, std::nullopt};
  return w;
}

shell::SemVer builtin_version() {
  auto version = shell::parse_semver(kVersion);
  if (!version.has_value())
    throw std::runtime_error(std::string(kBadVersion) + std::string(kVersion));
  return *version;
}

std::string builtin_dev_url() {
  auto url = boost::urls::parse_absolute_uri(kDevUrl);
  if (!url.has_value()) throw std::runtime_error(std::string(kBadUrl) + std::string(kDevUrl));
  return std::string(url->buffer());
}

// What each window's pages may call of the shell and its plug-ins. Both windows hold the shell
// core's default sets and logging; only "main" uses the other plug-ins.
std::shared_ptr<const shell::acl::Authority> command_authority() {
  const std::array<shell::acl::Capability, 2> capabilities{{
      {"main",
       {"core:default", "deep-link:default", "dialog:default", "log:default",
        "notification:default", "opener:default", "store:default", "vault:default",
        "vault:allow-remove-store-record"}},
      {"mobile-preview", {"core:default", "log:default"}},
  }};
  auto tables = shell::acl::resolve_capabilities(shell::acl::builtin_manifests(), capabilities);
  if (!tables.has_value())
    throw std::runtime_error(std::string(kBadAuthority) + tables.error().text);
  return std::make_shared<const shell::acl::Authority>(std::move(tables).value());
}

}  // namespace

shell::AppContext generated_context(shell::EmbeddedAssets assets) {
  shell::AppContext context;
  shell::AppConfig& config = context.config;
  config.product_name = kProductName;
  config.identifier = kIdentifier;
  config.version = builtin_version();
  config.windows = {main_window()};
  config.security.content_security_policy = kContentSecurityPolicy;
  config.build = {builtin_dev_url(), std::string(kFrontendDist)};
  config.bundle = {
      .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                "icons/icon.ico"},
      .macos_minimum_system_version = "10.13",
      .ios_minimum_system_version = "14.0",
      .android_min_sdk_version = 24,
      .rpm_release = "1",
  };
  config.plugins = {{"deep-link", std::string(kDeepLinkSettings)}};
  context.assets = assets;
  context.default_window_icon = {kIconSize, kIconSize, {kDefaultIcon.begin(), kDefaultIcon.end()}};
  context.package_info = {.name = std::string(kProductName),
                          .version = builtin_version(),
                          .authors = "",
                          .description = "",
                          .package_name = std::string(kPackageName)};
  context.authority = command_authority();
  return context;
}

}  // namespace kestrovale::app
