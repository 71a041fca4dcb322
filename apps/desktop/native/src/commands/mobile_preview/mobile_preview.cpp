/*
 * Empties the session map at shutdown and ties the command names to their handlers. Sessions are
 * stopped one after another through the same stop_expo_session that the stop and restart commands
 * use. Seven handlers need only their Call, while the two window handlers also get the window
 * service from a lambda that shares its ownership.
 */
#include "src/commands/mobile_preview/mobile_preview.h"

#include <map>
#include <string>

#include "src/commands/mobile_preview/mobile_preview_internal.h"

namespace kestrovale::app::commands::mobile_preview {

boost::asio::awaitable<void> stop_all_expo_sessions(MobilePreviewState& state) {
  std::map<std::string, std::shared_ptr<MobilePreviewSession>> taken;
  {
    auto sessions = co_await state.sessions->lock();
    // The swap leaves by_root empty, so a later lookup finds no session. The lock ends with this
    // block, before the slow stops.
    taken.swap(sessions->by_root);
  }
  for (auto& [root, session] : taken) co_await stop_expo_session(session);
}

void register_mobile_preview_commands(Router& router,
                                      std::shared_ptr<shell::WindowService> windows) {
  router.add_task("mobile_preview_check_setup", mobile_preview_check_setup);
  router.add_task("mobile_preview_start_expo", mobile_preview_start_expo);
  router.add_task("mobile_preview_status", mobile_preview_status);
  router.add_task("mobile_preview_stop_expo", mobile_preview_stop_expo);
  router.add_task("mobile_preview_restart", mobile_preview_restart);
  router.add_task("mobile_preview_clear_cache", mobile_preview_clear_cache);
  router.add_task("mobile_preview_reload", mobile_preview_reload);
  router.add_task("mobile_preview_open",
                  [windows](Call call) { return mobile_preview_open(std::move(call), windows); });
  router.add_task("mobile_preview_close",
                  [windows](Call call) { return mobile_preview_close(std::move(call), windows); });
}

}  // namespace kestrovale::app::commands::mobile_preview
