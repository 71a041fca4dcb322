// A pool for blocking work (files, git, DNS, the credential store): threads are started on demand
// up to a maximum and leave after a spell of idleness, so an idle program holds none.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace kestrovale::shell::runtime {

class BlockingPool {
 public:
  static constexpr std::size_t kDefaultMaxThreads = 512;

  explicit BlockingPool(std::size_t max_threads = kDefaultMaxThreads,
                        std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  // Runs the jobs already queued, then waits for every thread to leave.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `job`; starts a thread for it when no idle or starting thread is left to take it and
  // the maximum allows. Any thread.
  void submit(std::function<void()> job);

  std::size_t thread_count() const;
  std::size_t idle_count() const;

 private:
  void worker_loop();

  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_left_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;      // waiting for a job
  std::size_t starting_ = 0;  // started, not yet at their first job
  bool stopping_ = false;
};

}  // namespace kestrovale::shell::runtime
