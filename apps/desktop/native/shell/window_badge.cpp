#include "shell/window_badge.h"

#include <limits>

#include "os/launcher_entry.h"

namespace kestrovale::shell {
namespace {

std::optional<std::int64_t> sum(const std::map<std::string, std::int64_t, std::less<>>& counts) {
  if (counts.empty()) return std::nullopt;
  std::int64_t total = 0;
  for (const auto& [label, count] : counts) {
    if (__builtin_add_overflow(total, count, &total)) {
      return std::numeric_limits<std::int64_t>::max();
    }
  }
  return total;
}

}  // namespace

BadgeBook::BadgeBook(std::string_view identifier, Publish publish)
    : desktop_id_(std::string(identifier) + ".desktop"), publish_(std::move(publish)) {}

os::Result<void> BadgeBook::set(const std::string& window_label,
                                std::optional<std::int64_t> count) {
  auto next = counts_;
  if (count.has_value()) {
    next[window_label] = *count;
  } else {
    next.erase(window_label);
  }
  if (auto published = publish_(desktop_id_, sum(next)); !published.has_value()) {
    return published;
  }
  counts_ = std::move(next);
  return {};
}

std::optional<std::int64_t> BadgeBook::total() const { return sum(counts_); }

BadgeBook::Publish launcher_entry_publisher() { return os::publish_launcher_count; }

}  // namespace kestrovale::shell
