// A page channel stand-in that keeps every message sent on it, with the time it arrived, and lets
// a test wait for a condition on them with a generous deadline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/invocation.h"

namespace kestrovale::testing {

class RecordingChannel : public shell::ChannelSink {
 public:
  struct Message {
    std::uint32_t channel = 0;
    nlohmann::ordered_json value;
    std::chrono::steady_clock::time_point at;
    // The message as JSON text, as the page receives it.
    std::string text = {};
  };

  void send(std::uint32_t channel_id, nlohmann::ordered_json message) override {
    std::string text =
        message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    record({channel_id, std::move(message), std::chrono::steady_clock::now(), std::move(text)});
  }

  std::vector<Message> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  // The values sent so far, in order.
  std::vector<nlohmann::ordered_json> values() const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::ordered_json> out;
    for (const Message& m : messages_) out.push_back(m.value);
    return out;
  }

  // Waits until `done` holds for the messages (up to 30 s); fails the test with what arrived
  // when it never does.
  bool wait_until(const std::function<bool(const std::vector<Message>&)>& done) const {
    std::unique_lock lock(mutex_);
    const bool met =
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return done(messages_); });
    if (!met) {
      nlohmann::ordered_json seen = nlohmann::ordered_json::array();
      for (const Message& m : messages_) seen.push_back(m.value);
      ADD_FAILURE() << "channel never reached the expected state; got " << seen.dump();
    }
    return met;
  }

  // Waits until at least `count` messages arrived.
  bool wait_for_count(std::size_t count) const {
    return wait_until([count](const auto& messages) { return messages.size() >= count; });
  }

 private:
  void record(Message message) {
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Message> messages_;
};

}  // namespace kestrovale::testing
