#include "shell/log_facade.h"

#include <atomic>
#include <string>
#include <utility>

namespace kestrovale::shell::log {
namespace {

constexpr std::string_view kAlreadySet =
    "attempted to set a logger after the logging system was already initialized";
constexpr std::string_view kNullLogger = "no logger was given";

// Allocated once and never freed outside tests, so a record racing with process exit never
// touches a destroyed logger.
constinit std::atomic<std::shared_ptr<Logger>*> global_logger{nullptr};

}  // namespace

os::Result<void> set_logger(std::shared_ptr<Logger> logger) {
  if (logger == nullptr) return os::Error::invalid(std::string(kNullLogger));
  auto* holder = new std::shared_ptr<Logger>(std::move(logger));
  std::shared_ptr<Logger>* expected = nullptr;
  if (!global_logger.compare_exchange_strong(expected, holder, std::memory_order_acq_rel)) {
    delete holder;
    return os::Error::internal(std::string(kAlreadySet));
  }
  return {};
}

void record(Level level, std::string_view target, std::string_view text) {
  auto* holder = global_logger.load(std::memory_order_acquire);
  if (holder == nullptr) return;
  (*holder)->log(level, target, text);
}

void reset_logger_for_testing() {
  delete global_logger.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace kestrovale::shell::log
