// The asynchronous run time: an io_context served by one worker per logical processor, plus the
// blocking pool. Commands and long-lived tasks are coroutines on it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "shell/runtime/blocking_pool.h"

namespace kestrovale::shell::runtime {

namespace asio = boost::asio;

// The run time's own worker-count variable; unset or invalid means one per logical processor.
inline constexpr std::string_view kWorkerThreadsVariable = "KESTROVALE_WORKER_THREADS";

class Runtime {
 public:
  explicit Runtime(unsigned workers);
  // Stops the workers and joins them; tasks still suspended are destroyed.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process's run time, created on first use with the worker count from the environment.
  // Never destroyed: the process ends without unwinding tasks that are still running.
  static Runtime& shared();

  asio::any_io_executor executor() { return io_.get_executor(); }
  BlockingPool& blocking() { return blocking_; }
  unsigned worker_count() const { return static_cast<unsigned>(workers_.size()); }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  BlockingPool blocking_;
  std::vector<std::thread> workers_;
};

// Worker count for a value of the worker-count variable (nullptr when unset).
unsigned worker_count_from(const char* value);

namespace detail {

template <class R, class F, class Handler>
void submit_blocking(BlockingPool& pool, F fn, Handler handler) {
  auto shared_handler = std::make_shared<Handler>(std::move(handler));
  auto shared_fn = std::make_shared<F>(std::move(fn));
  pool.submit([shared_fn, shared_handler] {
    std::exception_ptr failure;
    std::optional<R> value;
    try {
      value.emplace((*shared_fn)());
    } catch (...) {
      failure = std::current_exception();
    }
    auto executor = asio::get_associated_executor(*shared_handler);
    asio::post(executor, [shared_handler, failure, value = std::move(value)]() mutable {
      (*shared_handler)(failure, std::move(value));
    });
  });
}

}  // namespace detail

// Runs `fn` on the blocking pool and resumes the awaiting coroutine on its own executor with the
// result. An exception thrown by `fn` is rethrown in the coroutine. `fn` must return a value.
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(
    F fn, BlockingPool& pool = Runtime::shared().blocking()) {
  using R = std::invoke_result_t<F>;
  static_assert(!std::is_void_v<R>, "run_blocking needs a function that returns a value");
  std::optional<R> result =
      co_await asio::async_initiate<decltype(asio::use_awaitable),
                                    void(std::exception_ptr, std::optional<R>)>(
          [&pool](auto handler, F job) {
            detail::submit_blocking<R>(pool, std::move(job), std::move(handler));
          },
          asio::use_awaitable, std::move(fn));
  co_return std::move(*result);
}

}  // namespace kestrovale::shell::runtime
