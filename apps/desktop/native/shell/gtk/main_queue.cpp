#include "shell/gtk/main_queue.h"

#include <glib.h>

#include <chrono>
#include <deque>
#include <mutex>

namespace kestrovale::shell::gtk {
namespace {

struct Work {
  std::function<void()> fn;
  bool batched = false;
  bool at_once = true;
};

// Batched work that comes while rounds follow each other closely waits this long for more to join
// its round: a page pays far more per evaluation than per byte, so a stream of small events is
// cheaper delivered a few at a time. Batched work after a quiet spell, and ordinary work, start a
// round at once (and take any batched work queued before them along), so that a lone message,
// such as a gateway request the page must answer, is not held back.
constexpr guint kBatchDelayMs = 4;
constexpr std::chrono::milliseconds kBatchDelay{kBatchDelayMs};

struct MainQueue {
  std::mutex mutex;
  std::deque<Work> pending;
  bool idle_scheduled = false;
  bool timer_scheduled = false;
  std::chrono::steady_clock::time_point last_round{};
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

void run_round(std::deque<Work>& round);

// `data` tells which source ran: non-null for the timer.
gboolean drain(gpointer data) {
  MainQueue& q = queue();
  std::deque<Work> round;
  {
    std::lock_guard lock(q.mutex);
    round.swap(q.pending);
    (data != nullptr ? q.timer_scheduled : q.idle_scheduled) = false;
    if (!round.empty()) q.last_round = std::chrono::steady_clock::now();
  }
  run_round(round);
  return G_SOURCE_REMOVE;
}

void run_round(std::deque<Work>& round) {
  MainQueue& q = queue();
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
}

void post(Work work) {
  MainQueue& q = queue();
  std::lock_guard lock(q.mutex);
  const bool at_once = work.at_once;
  q.pending.push_back(std::move(work));
  if (q.idle_scheduled) return;
  if (at_once || std::chrono::steady_clock::now() - q.last_round >= kBatchDelay) {
    q.idle_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
    return;
  }
  if (q.timer_scheduled) return;
  q.timer_scheduled = true;
  g_timeout_add_full(G_PRIORITY_DEFAULT, kBatchDelayMs, drain, &q, nullptr);
}

}  // namespace

void post_to_main(std::function<void()> fn) { post({std::move(fn), false, true}); }

void post_batched_to_main(std::function<void()> fn, BatchStart start) {
  post({std::move(fn), true, start == BatchStart::AtOnce});
}

void set_batch_flush(std::function<void()> flush) { queue().flush = std::move(flush); }

}  // namespace kestrovale::shell::gtk
