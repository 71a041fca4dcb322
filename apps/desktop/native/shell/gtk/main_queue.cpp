#include "shell/gtk/main_queue.h"

#include <glib.h>

#include <deque>
#include <mutex>

namespace kestrovale::shell::gtk {
namespace {

struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> pending;
  bool scheduled = false;
};

// Leaked on purpose: worker threads may still post while the process exits.
MainQueue& queue() {
  static MainQueue* const instance = new MainQueue();
  return *instance;
}

gboolean drain(gpointer) {
  MainQueue& q = queue();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.pending);
    q.scheduled = false;
  }
  for (auto& fn : batch) fn();
  return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main(std::function<void()> fn) {
  MainQueue& q = queue();
  std::lock_guard lock(q.mutex);
  q.pending.push_back(std::move(fn));
  if (q.scheduled) return;
  q.scheduled = true;
  g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
}

}  // namespace kestrovale::shell::gtk
