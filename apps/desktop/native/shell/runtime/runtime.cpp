#include "shell/runtime/runtime.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace kestrovale::shell::runtime {

unsigned worker_count_from(const char* value) {
  if (value != nullptr) {
    unsigned parsed = 0;
    const char* end = value + std::strlen(value);
    auto [ptr, ec] = std::from_chars(value, end, parsed);
    if (ec == std::errc() && ptr == end && parsed > 0) return parsed;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

Runtime::Runtime(unsigned workers) : work_(asio::make_work_guard(io_)) {
  if (workers == 0) workers = 1;
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    workers_.emplace_back([this] { io_.run(); });
  }
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& worker : workers_) worker.join();
}

Runtime& Runtime::shared() {
  static Runtime* const instance =
      new Runtime(worker_count_from(std::getenv(std::string(kWorkerThreadsVariable).c_str())));
  return *instance;
}

}  // namespace kestrovale::shell::runtime
