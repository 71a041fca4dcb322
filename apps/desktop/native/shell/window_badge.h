// The badge of the program's windows: an unread count per window, which the desktop shows on the
// launcher entry (the total of all windows) and, while a window's count is set, through that
// window's urgency hint.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"

namespace kestrovale::shell {

class WindowBadge {
 public:
  using Done = std::function<void(os::Result<void>)>;
  virtual ~WindowBadge() = default;

  // Sets the badge of window `window_label` to `count`, or removes it (nullopt). Any thread; the
  // backend applies it in its own order (the window shell on its main thread) and calls `done`
  // exactly once with the outcome, from whatever thread applied it.
  virtual void set_count(std::string window_label, std::optional<std::int64_t> count,
                         Done done) = 0;
};

// The bookkeeping both backends share. Not thread-safe: the owner serialises calls.
class BadgeBook {
 public:
  // Publishes the launcher entry's count for the desktop file (nullopt removes it).
  using Publish = std::function<os::Result<void>(std::string_view desktop_id,
                                                 std::optional<std::int64_t> total)>;

  // `identifier` is the application's identifier, which also names its desktop file.
  explicit BadgeBook(std::string_view identifier, Publish publish);

  // Records the window's count and publishes the new total; on a failure to publish nothing is
  // recorded.
  os::Result<void> set(const std::string& window_label, std::optional<std::int64_t> count);

  // The sum of the windows' counts, saturated; nullopt when no window has one.
  std::optional<std::int64_t> total() const;

 private:
  std::string desktop_id_;
  Publish publish_;
  std::map<std::string, std::int64_t, std::less<>> counts_;
};

// A publisher over the session bus's launcher-entry signal (os::publish_launcher_count).
BadgeBook::Publish launcher_entry_publisher();

}  // namespace kestrovale::shell
