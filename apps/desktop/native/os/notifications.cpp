#include "os/notifications.h"

#include <libnotify/notify.h>

#include <mutex>

#include "os/glib_ptr.h"

namespace kestrovale::os {
namespace {

constexpr std::string_view kInitFailed = "the notification library could not be initialised";
constexpr std::string_view kUnknownFailure =
    "the notification service reported a failure without a reason";

// The service's own sentence, without the "GDBus.Error:NAME: " prefix of a remote error.
Error failure(GError* raw) {
  GErrorPtr error(raw);
  if (error != nullptr) g_dbus_error_strip_remote_error(error.get());
  return error_from(std::move(error), kUnknownFailure);
}

}  // namespace

Result<void> show_notification(std::string_view app_name, const std::string& title,
                               const std::string& body, const std::string& icon) {
  // libnotify keeps process-wide state (application name, the service's proxy) without locks.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (!notify_is_initted() && !notify_init(std::string(app_name).c_str())) {
    return Error::io(std::string(kInitFailed));
  }
  auto notification = GObjectPtr<NotifyNotification>::take(
      notify_notification_new(title.c_str(), body.c_str(), icon.empty() ? nullptr : icon.c_str()));
  GError* error = nullptr;
  if (!notify_notification_show(notification.get(), &error)) return failure(error);
  return {};
}

}  // namespace kestrovale::os
