#include "shell/plugins/deep_link_plugin.h"

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "os/ascii.h"
#include "shell/command_dispatcher.h"
#include "shell/plugin_host.h"

namespace kestrovale::shell {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kPluginName = "deep-link";
constexpr std::string_view kBadSettings =
    "the deep-link settings must be {\"desktop\": {\"schemes\": [...]}}";

// The desktop schemes of the settings: "desktop" is one {"schemes": [...]} or a list of them.
os::Result<std::vector<std::string>> desktop_schemes(std::string_view settings_text) {
  const json settings = json::parse(settings_text, nullptr, false);
  const json* desktop = nullptr;
  if (settings.is_object() && settings.contains("desktop")) desktop = &settings.at("desktop");
  if (desktop == nullptr) return os::Error::invalid(std::string(kBadSettings));
  std::vector<std::string> schemes;
  for (const json& entry : desktop->is_array() ? *desktop : json::array({*desktop})) {
    auto list = entry.is_object() ? entry.find("schemes") : entry.end();
    if (!entry.is_object() || list == entry.end() || !list->is_array()) {
      return os::Error::invalid(std::string(kBadSettings));
    }
    for (const json& scheme : *list) {
      if (!scheme.is_string()) return os::Error::invalid(std::string(kBadSettings));
      schemes.push_back(scheme.get<std::string>());
    }
  }
  return schemes;
}

class DeepLinkPlugin final : public Plugin {
 public:
  DeepLinkPlugin(std::shared_ptr<DeepLinks> links, std::vector<std::string> args)
      : links_(std::move(links)), args_(std::move(args)) {}

  std::string_view name() const override { return kPluginName; }

  // No window exists yet, so the launch's own link becomes current without an event.
  os::Result<void> initialize(const AppContext& context) override {
    auto settings = context.config.plugin_settings(kPluginName);
    if (settings.has_value()) {
      auto schemes = desktop_schemes(*settings);
      if (!schemes.has_value()) return std::move(schemes).error();
      links_->set_schemes(std::move(schemes).value());
    }
    links_->handle_arguments(args_);
    return {};
  }

  void register_commands(CommandDispatcher& dispatcher) override {
    dispatcher.add_namespace(std::string(kPluginName), [this](ShellCall& call) {
      if (call.command != "get_current") return false;
      auto current = links_->current();
      call.responder->resolve(current.has_value() ? json(*current) : json());
      return true;
    });
  }

  void attach(PluginHost& host) override { links_->set_host(&host); }

 private:
  std::shared_ptr<DeepLinks> links_;
  std::vector<std::string> args_;
};

}  // namespace

std::optional<std::string> deep_link_of(const std::vector<std::string>& args,
                                        std::span<const std::string> schemes) {
  if (args.size() != 2) return std::nullopt;
  auto url = boost::urls::parse_absolute_uri(args[1]);
  if (!url.has_value()) return std::nullopt;
  for (const std::string& scheme : schemes) {
    if (os::equals_ignoring_ascii_case(url->scheme(), scheme)) return args[1];
  }
  return std::nullopt;
}

void DeepLinks::set_schemes(std::vector<std::string> schemes) {
  std::lock_guard lock(mutex_);
  schemes_ = std::move(schemes);
}

void DeepLinks::set_host(PluginHost* host) {
  std::lock_guard lock(mutex_);
  host_ = host;
}

void DeepLinks::handle_arguments(const std::vector<std::string>& args) {
  PluginHost* host = nullptr;
  std::vector<std::string> urls;
  {
    std::lock_guard lock(mutex_);
    auto url = deep_link_of(args, schemes_);
    if (!url.has_value()) return;
    current_ = std::vector<std::string>{std::move(*url)};
    urls = *current_;
    host = host_;
  }
  if (host != nullptr) host->emit_to_pages(kNewUrlEvent, json(urls));
}

std::optional<std::vector<std::string>> DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::unique_ptr<Plugin> make_deep_link_plugin(std::shared_ptr<DeepLinks> links,
                                              std::vector<std::string> args) {
  return std::make_unique<DeepLinkPlugin>(std::move(links), std::move(args));
}

}  // namespace kestrovale::shell
