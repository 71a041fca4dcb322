// The application's configuration as the running program holds it. Built once into the
// application context at start-up; nothing in it changes while the program runs. Member defaults
// are the shell's behaviour when a value is not configured.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/semver.h"

namespace kestrovale::shell {

enum class WindowTheme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

// A window material behind the page (macOS).
struct WindowEffects {
  std::vector<std::string> effects;
  std::string state;
  double radius = 0;
  std::optional<std::string> color;
};

// One window; sizes and positions in logical pixels.
struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;  // an application path served from the embedded assets, e.g. "index.html"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool focus = true, focusable = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  std::optional<WindowTheme> theme;  // none: follow the system
  bool drag_drop_enabled = true;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false, accept_first_mouse = false;
  bool incognito = false;  // true: the webview keeps no website data
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  // Shape of the window on macOS only; kept as data.
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  std::optional<LogicalPosition> traffic_light_position;
  std::optional<WindowEffects> window_effects;
};

struct SecurityConfig {
  // Sent with every HTML page; empty: no policy.
  std::string content_security_policy;
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
};

struct BuildConfig {
  std::string dev_url;  // a validated absolute URL
  std::string frontend_dist;
};

struct BundleConfig {
  std::vector<std::string> icons;
  std::string macos_minimum_system_version;
  std::string ios_minimum_system_version;
  uint32_t android_min_sdk_version = 0;
  std::string rpm_release;
};

// One plug-in's settings: a JSON object that the plug-in reads when it starts.
struct PluginSettings {
  std::string name;
  std::string json;
};

struct AppConfig {
  std::string product_name;
  SemVer version;
  std::string identifier;  // reverse-domain; names the app-data folder and single-instance lock
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  std::vector<PluginSettings> plugins;

  // The JSON text of plug-in `name`'s settings; none when it has none.
  std::optional<std::string_view> plugin_settings(std::string_view name) const {
    for (const PluginSettings& p : plugins) {
      if (p.name == name) return p.json;
    }
    return std::nullopt;
  }
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Straight RGBA pixels, row by row.
struct Icon {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

}  // namespace kestrovale::shell
