#include "shell/gtk/main_queue.h"

#include <glib.h>

#include <deque>
#include <mutex>

namespace kestrovale::shell::gtk {
namespace {

struct Work {
  std::function<void()> fn;
  bool batched = false;
};

struct MainQueue {
  std::mutex mutex;
  std::deque<Work> pending;
  bool scheduled = false;
  std::function<void()> flush;  // main thread only
};

// Leaked on purpose: worker threads may still post while the process exits.
MainQueue& queue() {
  static MainQueue* const instance = new MainQueue();
  return *instance;
}

void flush_batch(MainQueue& q) {
  if (q.flush) q.flush();
}

gboolean drain(gpointer) {
  MainQueue& q = queue();
  std::deque<Work> round;
  {
    std::lock_guard lock(q.mutex);
    round.swap(q.pending);
    q.scheduled = false;
  }
  bool batch_pending = false;
  for (Work& work : round) {
    if (!work.batched && batch_pending) {
      flush_batch(q);
      batch_pending = false;
    }
    work.fn();
    batch_pending = batch_pending || work.batched;
  }
  if (batch_pending) flush_batch(q);
  return G_SOURCE_REMOVE;
}

void post(Work work) {
  MainQueue& q = queue();
  std::lock_guard lock(q.mutex);
  q.pending.push_back(std::move(work));
  if (q.scheduled) return;
  q.scheduled = true;
  g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
}

}  // namespace

void post_to_main(std::function<void()> fn) { post({std::move(fn), false}); }

void post_batched_to_main(std::function<void()> fn) { post({std::move(fn), true}); }

void set_batch_flush(std::function<void()> flush) { queue().flush = std::move(flush); }

}  // namespace kestrovale::shell::gtk
