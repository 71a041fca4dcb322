#include "src/commands/system/system.h"

#include <boost/asio/awaitable.hpp>
#include <future>
#include <nlohmann/json.hpp>

#include "os/locale.h"
#include "os/notifications.h"
#include "shell/runtime/runtime.h"
#include "shell/trace.h"
#include "shell/window_badge.h"
#include "src/command_router.h"

namespace kestrovale::app::commands::system {
namespace {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;
using shell::runtime::run_blocking;

constexpr std::string_view kLogTarget = "kestrovale_desktop::commands::system";
constexpr std::string_view kNotifyFailed = "system_notify failed";
constexpr std::string_view kBadgeFailed = "system_set_badge_count failed";
constexpr std::string_view kNoBadge = "the window badge is not available";
// The name under which the desktop lists the program's notifications.
constexpr std::string_view kNotificationAppName = "Kestrovale Desktop";

#if defined(__x86_64__)
constexpr std::string_view kTargetTriple = "linux-x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kTargetTriple = "linux-aarch64";
#else
#error "unsupported processor architecture"
#endif

CommandResult warn_and_fail(std::string_view message, os::Error error) {
  shell::trace::warn(kLogTarget, message, {{"error", error.text}});
  return error;
}

asio::awaitable<CommandResult> system_notify(Call call) {
  auto title = call.arg<std::string>("title");
  if (!title.has_value()) co_return title.error();
  auto body = call.arg<std::string>("body");
  if (!body.has_value()) co_return body.error();
  // Read so that an ill-typed tag is refused like any argument; the notification has no use for it.
  auto tag = call.arg<std::optional<std::string>>("tag");
  if (!tag.has_value()) co_return tag.error();

  auto show = [title = std::move(title).value(), body = std::move(body).value()] {
    return os::show_notification(kNotificationAppName, title, body);
  };
  os::Result<void> shown = co_await run_blocking(std::move(show));
  if (!shown.has_value()) co_return warn_and_fail(kNotifyFailed, shown.error());
  co_return json(nullptr);
}

asio::awaitable<CommandResult> system_set_badge_count(std::shared_ptr<shell::WindowBadge> badge,
                                                      Call call) {
  auto count = call.arg<std::optional<std::int64_t>>("count");
  if (!count.has_value()) co_return count.error();
  if (badge == nullptr) co_return os::Error::internal(std::string(kNoBadge));
  // Zero and negative counts mean no badge.
  std::optional<std::int64_t> value = *count;
  if (value.has_value() && *value <= 0) value.reset();

  // The backend applies the change on its own thread (the window shell's main thread); this
  // waits for its answer on the blocking pool, never on a worker.
  auto apply = [badge, label = call.window_label(), value] {
    auto settled = std::make_shared<std::promise<os::Result<void>>>();
    auto answer = settled->get_future();
    badge->set_count(label, value,
                     [settled](os::Result<void> outcome) { settled->set_value(outcome); });
    return answer.get();
  };
  os::Result<void> applied = co_await run_blocking(std::move(apply));
  if (!applied.has_value()) co_return warn_and_fail(kBadgeFailed, applied.error());
  co_return json(nullptr);
}

}  // namespace

void register_system_commands(Router& router, std::shared_ptr<shell::WindowBadge> badge) {
  router.add_task("system_notify", &system_notify);
  router.add_task("system_set_badge_count",
                  [badge](Call call) { return system_set_badge_count(badge, std::move(call)); });
  router.add_inline("get_os_locale",
                    [](const Call&) -> CommandResult { return json(os::preferred_ui_language()); });
  router.add_inline("system_target_triple",
                    [](const Call&) -> CommandResult { return json(kTargetTriple); });
}

}  // namespace kestrovale::app::commands::system
