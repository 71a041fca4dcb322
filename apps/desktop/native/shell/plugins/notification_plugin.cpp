#include "shell/plugins/notification_plugin.h"

#include <nlohmann/json.hpp>

#include "os/notifications.h"
#include "shell/command_dispatcher.h"
#include "shell/plugins/page_scripts/page_scripts.h"
#include "shell/plugins/plugin_args.h"
#include "shell/runtime/runtime.h"

namespace kestrovale::shell {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kPluginName = "notification";
constexpr std::string_view kGranted = "granted";
constexpr std::string_view kNoNotifier = "no notification service";

// "options": {title, body?, icon?}; other members of a page's options have no use here.
os::Result<Notification> notification_of(const ShellCall& call, std::string app_name) {
  auto options = plugin_args::optional_object(call, "options");
  if (!options.has_value()) return std::move(options).error();
  Notification notification{.app_name = std::move(app_name), .title = {}};
  const std::pair<std::string_view, std::string*> members[] = {
      {"title", &notification.title}, {"body", &notification.body}, {"icon", &notification.icon}};
  for (const auto& [key, out] : members) {
    auto found = options->find(key);
    const bool required = key == "title";
    if (found == options->end() || found->is_null()) {
      if (!required) continue;
      return plugin_args::invalid(call, "options", "missing field `title`");
    }
    if (!found->is_string()) {
      return plugin_args::invalid(call, "options", plugin_args::invalid_type(*found, "a string"));
    }
    *out = found->get<std::string>();
  }
  return notification;
}

class NotificationPlugin final : public Plugin {
 public:
  explicit NotificationPlugin(std::shared_ptr<Notifier> notifier)
      : notifier_(std::move(notifier)) {}

  std::string_view name() const override { return kPluginName; }

  os::Result<void> initialize(const AppContext& context) override {
    app_name_ = context.config.product_name;
    return {};
  }

  std::vector<std::string> page_scripts() const override {
    return {std::string(page_scripts::kNotification)};
  }

  void register_commands(CommandDispatcher& dispatcher) override {
    dispatcher.add_namespace(std::string(kPluginName), [this](ShellCall& call) {
      if (call.command == "is_permission_granted") {
        call.responder->resolve(true);
      } else if (call.command == "request_permission" || call.command == "permission_state") {
        call.responder->resolve(kGranted);
      } else if (call.command == "notify") {
        notify(call);
      } else {
        return false;
      }
      return true;
    });
  }

 private:
  void notify(const ShellCall& call) {
    auto notification = notification_of(call, app_name_);
    if (!notification.has_value()) return plugin_args::reply(call, std::move(notification).error());
    notifier_->notify(std::move(notification).value(), [call](os::Result<void> shown) {
      plugin_args::reply(call, shown.has_value() ? os::Result<json>(json()) : shown.error());
    });
  }

  std::shared_ptr<Notifier> notifier_;
  std::string app_name_;
};

class NoNotifier final : public Notifier {
 public:
  void notify(Notification, std::function<void(os::Result<void>)> done) override {
    done(os::Error::internal(std::string(kNoNotifier)));
  }
};

class DesktopNotifier final : public Notifier {
 public:
  void notify(Notification n, std::function<void(os::Result<void>)> done) override {
    runtime::Runtime::shared().blocking().submit([n = std::move(n), done = std::move(done)] {
      done(os::show_notification(n.app_name, n.title, n.body, n.icon));
    });
  }
};

}  // namespace

std::shared_ptr<Notifier> no_notifier() { return std::make_shared<NoNotifier>(); }

std::shared_ptr<Notifier> desktop_notifier() { return std::make_shared<DesktopNotifier>(); }

std::unique_ptr<Plugin> make_notification_plugin(std::shared_ptr<Notifier> notifier) {
  return std::make_unique<NotificationPlugin>(std::move(notifier));
}

}  // namespace kestrovale::shell
