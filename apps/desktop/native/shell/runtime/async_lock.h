// Asynchronous locks for state shared by several commands: waiting suspends the coroutine instead
// of blocking a worker, and waiters are served first come, first served. A guard releases its
// lock when destroyed. Unlike a plain mutex, a guard may be held across co_await.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace kestrovale::shell::runtime {

namespace detail {

// The admission bookkeeping shared by the mutex (writers only) and the read-write lock. Waiters
// are resumed on their own executor through post, never inline.
class LockCore {
 public:
  enum class Mode { Shared, Exclusive };

  template <class Handler>
  void acquire(Mode mode, Handler handler) {
    auto shared_handler = std::make_shared<Handler>(std::move(handler));
    auto wake = [shared_handler] {
      auto executor = boost::asio::get_associated_executor(*shared_handler);
      boost::asio::post(executor, [shared_handler] { (*shared_handler)(); });
    };
    std::unique_lock lock(mutex_);
    if (waiters_.empty() && admits(mode)) {
      admit(mode);
      lock.unlock();
      wake();
      return;
    }
    waiters_.push_back({mode, std::move(wake)});
  }

  void release(Mode mode);

 private:
  struct Waiter {
    Mode mode;
    std::function<void()> wake;
  };

  bool admits(Mode mode) const { return !writer_ && (mode == Mode::Shared || readers_ == 0); }
  void admit(Mode mode) {
    if (mode == Mode::Shared) {
      ++readers_;
    } else {
      writer_ = true;
    }
  }

  std::mutex mutex_;
  std::size_t readers_ = 0;
  bool writer_ = false;
  std::deque<Waiter> waiters_;
};

boost::asio::awaitable<void> acquire(LockCore& core, LockCore::Mode mode);

}  // namespace detail

template <class T, bool kConst>
class LockGuard {
 public:
  using Value = std::conditional_t<kConst, const T, T>;

  LockGuard(detail::LockCore* core, detail::LockCore::Mode mode, Value* value)
      : core_(core), mode_(mode), value_(value) {}
  LockGuard(LockGuard&& other) noexcept
      : core_(std::exchange(other.core_, nullptr)), mode_(other.mode_), value_(other.value_) {}
  LockGuard& operator=(LockGuard&&) = delete;
  LockGuard(const LockGuard&) = delete;
  ~LockGuard() {
    if (core_ != nullptr) core_->release(mode_);
  }

  Value& operator*() const { return *value_; }
  Value* operator->() const { return value_; }

 private:
  detail::LockCore* core_;
  detail::LockCore::Mode mode_;
  Value* value_;
};

// An asynchronous mutex around a value.
template <class T>
class AsyncMutex {
 public:
  using Guard = LockGuard<T, false>;

  template <class... Args>
  explicit AsyncMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  boost::asio::awaitable<Guard> lock() {
    co_await detail::acquire(core_, detail::LockCore::Mode::Exclusive);
    co_return Guard(&core_, detail::LockCore::Mode::Exclusive, &value_);
  }

 private:
  detail::LockCore core_;
  T value_;
};

// An asynchronous read-write lock around a value: any number of readers or one writer. A queued
// writer holds back later readers, so writers are not starved.
template <class T>
class AsyncRwLock {
 public:
  using ReadGuard = LockGuard<T, true>;
  using WriteGuard = LockGuard<T, false>;

  template <class... Args>
  explicit AsyncRwLock(Args&&... args) : value_(std::forward<Args>(args)...) {}

  boost::asio::awaitable<ReadGuard> read() {
    co_await detail::acquire(core_, detail::LockCore::Mode::Shared);
    co_return ReadGuard(&core_, detail::LockCore::Mode::Shared, &value_);
  }

  boost::asio::awaitable<WriteGuard> write() {
    co_await detail::acquire(core_, detail::LockCore::Mode::Exclusive);
    co_return WriteGuard(&core_, detail::LockCore::Mode::Exclusive, &value_);
  }

 private:
  detail::LockCore core_;
  T value_;
};

}  // namespace kestrovale::shell::runtime
