#include "shell/plugins/opener_plugin.h"

#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "os/files.h"
#include "os/launcher.h"
#include "shell/command_dispatcher.h"
#include "shell/log_facade.h"
#include "shell/plugins/page_scripts/page_scripts.h"
#include "shell/plugins/plugin_args.h"
#include "shell/runtime/runtime.h"

namespace kestrovale::shell {
namespace {

using nlohmann::json;

constexpr std::string_view kPluginName = "opener";
constexpr std::string_view kLogTarget = "opener";
constexpr std::string_view kDesktopOpener = "xdg-open";
constexpr std::string_view kNotAllowed = "Not allowed to open url {}";
constexpr std::string_view kNotAbsolute = "path {} is not absolute";
constexpr std::string_view kHandlerExited = "the handler of {} ended with status {}";

os::Result<void> launch_detached(const std::vector<std::string>& argv) {
  auto child = os::launch({.argv = argv});
  if (!child.has_value()) return std::move(child).error();
  // Reaped in the background: the handler may run as long as the program it opens.
  auto owned = std::make_shared<os::Child>(std::move(child).value());
  runtime::Runtime::shared().blocking().submit([owned, what = argv.back()] {
    auto status = owned->wait();
    if (status.has_value() && *status != 0) {
      log::record(log::Level::Warn, kLogTarget,
                  fmt::format(fmt::runtime(kHandlerExited), what, *status));
    }
  });
  return {};
}

// Until the command authority hands the opener its scopes, the scope is the built-in one.
os::Result<json> open_url(const ShellCall& call, const OpenerLaunch& launch) {
  auto url = plugin_args::string(call, "url");
  if (!url.has_value()) return std::move(url).error();
  if (!url_in_scope(*url, kOpenerUrlScope, {})) {
    return os::Error{os::ErrorKind::Denied, 0, fmt::format(fmt::runtime(kNotAllowed), *url)};
  }
  auto launched = launch({std::string(kDesktopOpener), *url});
  if (!launched.has_value()) return std::move(launched).error();
  return json();
}

// Opens the folder holding the item (each item's, for several).
os::Result<json> reveal_item_in_dir(const ShellCall& call, const OpenerLaunch& launch) {
  std::vector<std::string> items;
  auto paths = call.args.find("paths");
  if (paths != call.args.end() && paths->is_array()) {
    for (const auto& p : *paths) {
      if (!p.is_string())
        return plugin_args::invalid(call, "paths", plugin_args::invalid_type(p, "a string"));
      items.push_back(p.get<std::string>());
    }
  } else {
    auto path = plugin_args::string(call, "path");
    if (!path.has_value()) return std::move(path).error();
    items.push_back(std::move(path).value());
  }
  for (const std::string& item : items) {
    const std::filesystem::path path(item);
    if (!path.is_absolute())
      return os::Error::invalid(fmt::format(fmt::runtime(kNotAbsolute), item));
    auto exists = os::stat_path(path, os::Links::NoFollow);
    if (!exists.has_value()) return std::move(exists).error();
    auto launched = launch({std::string(kDesktopOpener), path.parent_path().string()});
    if (!launched.has_value()) return std::move(launched).error();
  }
  return json();
}

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(OpenerPluginOptions options) : launch_(std::move(options.launch)) {
    if (!launch_) launch_ = launch_detached;
  }

  std::string_view name() const override { return kPluginName; }
  os::Result<void> initialize(const AppContext&) override { return {}; }

  std::vector<std::string> page_scripts() const override {
    return {std::string(page_scripts::kOpener)};
  }

  void register_commands(CommandDispatcher& dispatcher) override {
    dispatcher.add_namespace(std::string(kPluginName), [this](ShellCall& call) {
      if (call.command == "open_url") {
        plugin_args::reply(call, open_url(call, launch_));
      } else if (call.command == "reveal_item_in_dir") {
        plugin_args::reply(call, reveal_item_in_dir(call, launch_));
      } else {
        return false;
      }
      return true;
    });
  }

 private:
  OpenerLaunch launch_;
};

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy match with one backtrack point: the last "*" seen.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_in_scope(std::string_view url, std::span<const std::string_view> allow,
                  std::span<const std::string_view> deny) {
  for (std::string_view pattern : deny) {
    if (glob_match(pattern, url)) return false;
  }
  for (std::string_view pattern : allow) {
    if (glob_match(pattern, url)) return true;
  }
  return false;
}

std::unique_ptr<Plugin> make_opener_plugin(OpenerPluginOptions options) {
  return std::make_unique<OpenerPlugin>(std::move(options));
}

}  // namespace kestrovale::shell
