#include "shell/gtk/libnotify_notifier.h"

#include <libnotify/notify.h>

#include <mutex>
#include <string>

#include "shell/runtime/runtime.h"

namespace kestrovale::shell::gtk {
namespace {

constexpr std::string_view kNotShown = "the notification server did not take the notification";

const char* or_null(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

os::Result<void> show(const Notification& n) {
  // libnotify keeps one application name for the process: the first one given.
  static std::once_flag initialised;
  std::call_once(initialised, [&n] { notify_init(n.app_name.c_str()); });
  NotifyNotification* note =
      notify_notification_new(n.title.c_str(), or_null(n.body), or_null(n.icon));
  GError* error = nullptr;
  const bool shown = notify_notification_show(note, &error) == TRUE;
  g_object_unref(note);
  if (shown) return {};
  std::string text = error != nullptr ? error->message : std::string(kNotShown);
  g_clear_error(&error);
  return os::Error::io(std::move(text));
}

}  // namespace

void LibnotifyNotifier::notify(Notification notification,
                               std::function<void(os::Result<void>)> done) {
  runtime::Runtime::shared().blocking().submit(
      [notification = std::move(notification), done = std::move(done)] {
        done(show(notification));
      });
}

}  // namespace kestrovale::shell::gtk
