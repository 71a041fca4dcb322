#include "shell/runtime/async_lock.h"

#include <vector>

namespace kestrovale::shell::runtime::detail {

void LockCore::release(Mode mode) {
  std::vector<std::function<void()>> to_wake;
  {
    std::lock_guard lock(mutex_);
    if (mode == Mode::Shared) {
      --readers_;
    } else {
      writer_ = false;
    }
    // Admit waiters in arrival order while they fit: a run of readers, or one writer.
    while (!waiters_.empty() && admits(waiters_.front().mode)) {
      admit(waiters_.front().mode);
      to_wake.push_back(std::move(waiters_.front().wake));
      waiters_.pop_front();
    }
  }
  for (auto& wake : to_wake) wake();
}

boost::asio::awaitable<void> acquire(LockCore& core, LockCore::Mode mode) {
  co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
      [&core, mode](auto handler) { core.acquire(mode, std::move(handler)); },
      boost::asio::use_awaitable);
}

}  // namespace kestrovale::shell::runtime::detail
