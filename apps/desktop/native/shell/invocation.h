// A page's call of a named command as the shell delivers it to the invoke handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrovale::shell {

using Bytes = std::vector<std::uint8_t>;

// The payload: a JSON value (normally an object keyed by argument name) or raw bytes.
using InvokeBody = std::variant<nlohmann::ordered_json, Bytes>;

// Settles the page's pending promise exactly once; later calls are ignored. Safe from any thread.
class Responder {
 public:
  // ok=true resolves with `value`; ok=false rejects with `value` (a JSON string).
  using Settle = std::function<void(bool ok, nlohmann::ordered_json value)>;
  explicit Responder(Settle settle) : settle_(std::move(settle)) {}

  void resolve(nlohmann::ordered_json value) { settle(true, std::move(value)); }
  void reject(std::string message) { settle(false, nlohmann::ordered_json(std::move(message))); }

 private:
  void settle(bool ok, nlohmann::ordered_json value) {
    Settle taken;
    {
      std::lock_guard lock(mutex_);
      taken = std::move(settle_);
      settle_ = nullptr;
    }
    if (taken) taken(ok, std::move(value));
  }

  std::mutex mutex_;
  Settle settle_;
};

// Where a page's channels live: messages sent on one channel id reach the page in send order.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual void send(std::uint32_t channel_id, nlohmann::ordered_json message) = 0;
};

// The native end of a page channel ("__CHANNEL__:N" in the payload).
class Channel {
 public:
  Channel(std::uint32_t id, std::shared_ptr<ChannelSink> sink) : id_(id), sink_(std::move(sink)) {}

  std::uint32_t id() const { return id_; }
  void send(nlohmann::ordered_json message) const { sink_->send(id_, std::move(message)); }

 private:
  std::uint32_t id_;
  std::shared_ptr<ChannelSink> sink_;
};

struct Invocation {
  std::string command;
  InvokeBody body;
  std::string window_label;
  std::shared_ptr<Responder> responder;
  std::shared_ptr<ChannelSink> channels;
};

// The shell's refusal of a name that no handler takes.
inline std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// Answers true when it took the call (and will settle its responder), false when the command is
// unknown; the shell then rejects the call with "Command NAME not found".
using InvokeHandler = std::function<bool(Invocation&& call)>;

}  // namespace kestrovale::shell
