// Runs a coroutine on the process's run time and blocks the calling (test) thread until it ends.
// Coroutines with a result store it themselves (asio needs default-constructible results).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <future>

#include "shell/runtime/runtime.h"

namespace kestrovale::testing {

inline void run_awaitable(boost::asio::awaitable<void> task) {
  std::promise<void> promise;
  auto future = promise.get_future();
  boost::asio::co_spawn(shell::runtime::Runtime::shared().executor(), std::move(task),
                        [&promise](std::exception_ptr failure) {
                          if (failure) {
                            promise.set_exception(failure);
                          } else {
                            promise.set_value();
                          }
                        });
  future.get();
}

}  // namespace kestrovale::testing
