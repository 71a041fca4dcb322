// The managed state of the browser sessions, registered empty at start-up. It names itself as the
// registry reports it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/runtime/async_lock.h"

namespace kestrovale::app::commands {

namespace browser {
struct BrowserSession;
struct BrowserRuntimeState {
  static constexpr std::string_view kTypeName =
      "kestrovale_desktop::commands::browser::BrowserRuntimeState";
  // Sessions by session id, behind a plain mutex: never held across a suspension.
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<BrowserSession>> sessions;
  // Set when an exception left a section that held `mutex`; the map may then be half-changed,
  // so every later lock is refused.
  bool poisoned = false;
};
}  // namespace browser

}  // namespace kestrovale::app::commands
