#include "shell/plugins/opener_plugin.h"

#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "os/files.h"
#include "os/launcher.h"
#include "shell/acl/url_scope.h"
#include "shell/command_dispatcher.h"
#include "shell/log_facade.h"
#include "shell/plugins/page_scripts/page_scripts.h"
#include "shell/plugins/plugin_args.h"
#include "shell/runtime/runtime.h"

namespace kestrovale::shell {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kPluginName = "opener";
constexpr std::string_view kLogTarget = "opener";
constexpr std::string_view kOpenUrlKey = "plugin:opener|open_url";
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

// The address must lie in the scope the command authority gives this command for the calling
// window; without an authority nothing is opened.
os::Result<json> open_url(const ShellCall& call, const acl::Authority* authority,
                          const OpenerLaunch& launch) {
  auto url = plugin_args::string(call, "url");
  if (!url.has_value()) return std::move(url).error();
  bool allowed = false;
  if (authority != nullptr) {
    auto in_scope = acl::url_in_scope(*authority, call.window_label, kOpenUrlKey, *url);
    if (!in_scope.has_value()) return std::move(in_scope).error();
    allowed = *in_scope;
  }
  if (!allowed) {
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
  os::Result<void> initialize(const AppContext& context) override {
    authority_ = context.authority;
    return {};
  }

  std::vector<std::string> page_scripts() const override {
    return {std::string(page_scripts::kOpener)};
  }

  void register_commands(CommandDispatcher& dispatcher) override {
    dispatcher.add_namespace(std::string(kPluginName), [this](ShellCall& call) {
      if (call.command == "open_url") {
        plugin_args::reply(call, open_url(call, authority_.get(), launch_));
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
  std::shared_ptr<const acl::Authority> authority_;
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin(OpenerPluginOptions options) {
  return std::make_unique<OpenerPlugin>(std::move(options));
}

}  // namespace kestrovale::shell
