// The application builder: start-up configures it (managed state, plug-ins, the invoke handler)
// and builds the application from the generated context. A backend (the GTK window shell, the
// headless core) supplies the application itself; tests use a recording builder.
#pragma once

#include <memory>
#include <string_view>
#include <typeindex>
#include <vector>

#include "os/result.h"
#include "shell/app_context.h"
#include "shell/events.h"
#include "shell/invocation.h"
#include "shell/plugin.h"
#include "shell/state_registry.h"
#include "shell/window_badge.h"
#include "shell/window_service.h"

namespace kestrovale::shell {

class DialogService;
class Notifier;

class App {
 public:
  virtual ~App() = default;
  // Runs the event loop on the calling (main) thread until it ends; answers the exit code.
  virtual int run() = 0;
};

class AppBuilder {
 public:
  AppBuilder() : states_(std::make_shared<StateRegistry>()) {}
  virtual ~AppBuilder() = default;
  AppBuilder(const AppBuilder&) = delete;
  AppBuilder& operator=(const AppBuilder&) = delete;

  template <class T>
  os::Result<void> manage(std::shared_ptr<T> value) {
    return manage_state(typeid(T), T::kTypeName, std::move(value));
  }
  virtual os::Result<void> manage_state(std::type_index type, std::string_view type_name,
                                        std::shared_ptr<void> value);
  virtual void add_plugin(std::unique_ptr<Plugin> plugin);
  virtual void set_invoke_handler(InvokeHandler handler);

  // Initialises the plug-ins in registration order, then creates the application. A plug-in
  // failure reads "failed to initialize plugin `NAME`: ERROR".
  os::Result<std::unique_ptr<App>> build(const AppContext& context);

  std::shared_ptr<StateRegistry> states() const { return states_; }
  virtual std::shared_ptr<EventEmitter> events() = 0;
  // The backend's native dialogs (by default ones that always fail, for backends without a
  // display) and notifications (by default the session's notification service).
  virtual std::shared_ptr<DialogService> dialogs();
  virtual std::shared_ptr<Notifier> notifier();
  // The windows' badge; it takes effect once the application is built.
  virtual std::shared_ptr<WindowBadge> window_badge() = 0;
  // Windows opened at run time (by default none: a backend without a display).
  virtual std::shared_ptr<WindowService> windows();

 protected:
  virtual os::Result<std::unique_ptr<App>> create_app(
      const AppContext& context, InvokeHandler handler,
      std::vector<std::unique_ptr<Plugin>> plugins) = 0;

 private:
  std::shared_ptr<StateRegistry> states_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler invoke_handler_;
};

}  // namespace kestrovale::shell
