// The managed state of the mobile preview sessions, registered empty at start-up. It names itself
// as the registry reports it.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "shell/runtime/async_lock.h"

namespace kestrovale::app::commands {

namespace mobile_preview {
struct MobilePreviewSession;
struct SessionMap {
  // Running sessions by canonical project root.
  std::map<std::string, std::shared_ptr<MobilePreviewSession>> by_root;
  // Projects whose start has passed its presence check and not yet stored its session, so that
  // two overlapping starts of one project never both spawn a server.
  std::set<std::string> starting;
};
struct MobilePreviewState {
  static constexpr std::string_view kTypeName =
      "kestrovale_desktop::commands::mobile_preview::MobilePreviewState";
  std::shared_ptr<shell::runtime::AsyncMutex<SessionMap>> sessions =
      std::make_shared<shell::runtime::AsyncMutex<SessionMap>>();
};
}  // namespace mobile_preview

}  // namespace kestrovale::app::commands
