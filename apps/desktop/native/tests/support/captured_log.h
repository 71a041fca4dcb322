// Installs a process-wide structured-log subscriber that keeps every event in memory for the
// life of the object, and removes it afterwards.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/trace.h"

namespace kestrovale::testing {

class CapturedLog {
 public:
  CapturedLog() {
    auto writer = [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    };
    auto subscriber = std::make_shared<shell::trace::Subscriber>(
        std::move(shell::trace::Filter::parse("trace")).value(), writer);
    (void)shell::trace::install_global(std::move(subscriber));
  }
  ~CapturedLog() { shell::trace::reset_global_for_testing(); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // Every event so far, each as its parsed JSON line.
  std::vector<nlohmann::ordered_json> events() const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::ordered_json> out;
    for (const std::string& line : lines_) out.push_back(nlohmann::ordered_json::parse(line));
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace kestrovale::testing
