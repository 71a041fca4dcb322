#include "shell/runtime/blocking_pool.h"

#include <thread>

namespace kestrovale::shell::runtime {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_ready_.notify_all();
  all_left_.wait(lock, [this] { return threads_ == 0; });
}

void BlockingPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // Each queued job needs a thread of its own to take it: an idle thread that was woken for an
  // earlier job and has not taken it yet cannot take this one too, and a job left to a busy
  // thread would wait for all of that thread's work.
  if (jobs_.size() <= idle_ + starting_) {
    work_ready_.notify_one();
    return;
  }
  if (threads_ >= max_threads_) return;  // a busy thread takes it when it is free
  ++threads_;
  ++starting_;
  std::thread([this] { worker_loop(); }).detach();
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

std::size_t BlockingPool::idle_count() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

void BlockingPool::worker_loop() {
  std::unique_lock lock(mutex_);
  --starting_;
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woke =
          work_ready_.wait_for(lock, keep_alive_, [this] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!woke) break;  // idle for the whole keep-alive: leave
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  if (--threads_ == 0) all_left_.notify_all();
}

}  // namespace kestrovale::shell::runtime
