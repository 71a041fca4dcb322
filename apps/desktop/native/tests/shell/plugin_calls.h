// Drives plug-in commands through a real CommandDispatcher and waits for their answers, and a
// PluginHost that records what plug-ins ask of the application.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "shell/acl/authority.h"
#include "shell/acl/capabilities.h"
#include "shell/acl/manifests.h"
#include "shell/command_dispatcher.h"
#include "shell/plugin.h"
#include "shell/plugin_host.h"

namespace kestrovale::testing {

struct Answer {
  bool ok = false;
  nlohmann::ordered_json value;
  friend bool operator==(const Answer&, const Answer&) = default;
  friend void PrintTo(const Answer& a, std::ostream* out) {
    *out << (a.ok ? "ok " : "error ") << a.value.dump();
  }
};

inline Answer ok(nlohmann::ordered_json value) { return {true, std::move(value)}; }
inline Answer error(std::string text) { return {false, std::move(text)}; }

// The window "main" holds the default sets of the shell core and of every plug-in, as in the
// program; "mobile-preview" only the core's and logging. `extra` adds permissions to "main", for
// plug-in commands the program grants no window.
inline std::shared_ptr<const shell::acl::Authority> program_grants(
    std::vector<std::string> extra = {}) {
  std::vector<std::string> main = {
      "core:default",  "deep-link:default",    "dialog:default",
      "log:default",   "notification:default", "opener:default",
      "store:default", "vault:default",        "vault:allow-remove-store-record"};
  main.insert(main.end(), extra.begin(), extra.end());
  const shell::acl::Capability capabilities[] = {
      {"main", std::move(main)},
      {"mobile-preview", {"core:default", "log:default"}},
  };
  auto tables = shell::acl::resolve_capabilities(shell::acl::builtin_manifests(), capabilities);
  EXPECT_TRUE(tables.has_value());
  return std::make_shared<const shell::acl::Authority>(std::move(tables).value());
}

// Calls `command` ("plugin:NAME|cmd") as window `label` would and waits for the answer.
inline Answer call(shell::CommandDispatcher& dispatcher, std::string command,
                   nlohmann::ordered_json args = nlohmann::ordered_json::object(),
                   std::string label = "main") {
  auto settled = std::make_shared<std::promise<Answer>>();
  auto answer = settled->get_future();
  auto responder =
      std::make_shared<shell::Responder>([settled](bool ok, nlohmann::ordered_json value) {
        settled->set_value({ok, std::move(value)});
      });
  dispatcher.dispatch(std::move(label), shell::BridgeCall{std::move(command), std::move(args)},
                      responder, nullptr);
  if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within 60 s";
    return {};
  }
  return answer.get();
}

// Runs posted work at once, on the posting thread, and records events and window requests.
class RecordingHost : public shell::PluginHost {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
    friend bool operator==(const Event&, const Event&) = default;
  };

  void emit_to_pages(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  os::Result<void> show_window(std::string_view label) override {
    return window_request("show " + std::string(label));
  }
  os::Result<void> focus_window(std::string_view label) override {
    return window_request("focus " + std::string(label));
  }
  void post_to_main(std::function<void()> fn) override { fn(); }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> window_requests() const {
    std::lock_guard lock(mutex_);
    return window_requests_;
  }

 private:
  os::Result<void> window_request(std::string what) {
    std::lock_guard lock(mutex_);
    window_requests_.push_back(std::move(what));
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::string> window_requests_;
};

}  // namespace kestrovale::testing
