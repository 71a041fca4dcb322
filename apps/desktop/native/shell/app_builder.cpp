#include "shell/app_builder.h"

#include <fmt/format.h>

#include "shell/dialogs.h"
#include "shell/notifier.h"

namespace kestrovale::shell {
namespace {

constexpr std::string_view kPluginInitFailed = "failed to initialize plugin `{}`: {}";
constexpr std::string_view kNoDisplay = "no display to open a window on";

class NoWindows : public WindowService {
 public:
  void raise(std::string /*label*/, Done done) override { done(false); }
  void create(NewWindow /*window*/, std::function<void(os::Result<void>)> done) override {
    done(os::Error::invalid(std::string(kNoDisplay)));
  }
  void request_close(std::string /*label*/, Done done) override { done(false); }
};

}  // namespace

os::Result<void> AppBuilder::manage_state(std::type_index type, std::string_view type_name,
                                          std::shared_ptr<void> value) {
  return states_->manage_erased(type, type_name, std::move(value));
}

std::shared_ptr<DialogService> AppBuilder::dialogs() { return no_display_dialogs(); }

std::shared_ptr<Notifier> AppBuilder::notifier() { return desktop_notifier(); }

std::shared_ptr<WindowService> AppBuilder::windows() { return no_windows(); }

std::shared_ptr<WindowService> no_windows() { return std::make_shared<NoWindows>(); }

void AppBuilder::add_plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
}

void AppBuilder::set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }

os::Result<std::unique_ptr<App>> AppBuilder::build(const AppContext& context) {
  for (auto& plugin : plugins_) {
    auto initialised = plugin->initialize(context);
    if (!initialised.has_value()) {
      return os::Error::internal(
          fmt::format(fmt::runtime(kPluginInitFailed), plugin->name(), initialised.error().text));
    }
  }
  return create_app(context, std::move(invoke_handler_), std::move(plugins_));
}

}  // namespace kestrovale::shell
