// Drives the preview commands through the router as the page calls them, with the managed state
// registered as start-up registers it.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/runtime/runtime.h"
#include "shell/state_registry.h"
#include "src/command_router.h"
#include "src/commands/preview/preview.h"
#include "src/commands/preview/preview_state.h"
#include "support/route_call.h"

namespace kestrovale::app::commands::preview {

// Sets or removes environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value.has_value()) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

using Answer = testing::RoutedAnswer;

class PreviewCommands {
 public:
  PreviewCommands() {
    EXPECT_TRUE(states_->manage(state_).has_value());
    register_preview_commands(router_);
  }

  Answer call(std::string name, nlohmann::ordered_json payload) {
    return testing::run_call(router_, std::move(name), std::move(payload));
  }

  // Sends the call and returns at once, for calls that overlap.
  std::future<Answer> start_call(std::string name, nlohmann::ordered_json payload) {
    return testing::start_call(router_, std::move(name), std::move(payload));
  }

  // The ports of the latest scan, read as the start reads them.
  PreviewTunnelState::PortSet scanned_ports() {
    std::promise<PreviewTunnelState::PortSet> promise;
    auto future = promise.get_future();
    boost::asio::co_spawn(runtime_.executor(), read_ports(state_, promise), boost::asio::detached);
    return future.get();
  }

  std::size_t tunnel_count() {
    std::promise<std::size_t> promise;
    auto future = promise.get_future();
    boost::asio::co_spawn(runtime_.executor(), count_tunnels(state_, promise),
                          boost::asio::detached);
    return future.get();
  }

 private:
  static boost::asio::awaitable<void> read_ports(std::shared_ptr<PreviewTunnelState> state,
                                                 std::promise<PreviewTunnelState::PortSet>& out) {
    auto ports = co_await state->scanned_ports->lock();
    out.set_value(*ports);
  }
  static boost::asio::awaitable<void> count_tunnels(std::shared_ptr<PreviewTunnelState> state,
                                                    std::promise<std::size_t>& out) {
    auto tunnels = co_await state->tunnels->lock();
    out.set_value(tunnels->size());
  }

  shell::runtime::Runtime runtime_{2};
  std::shared_ptr<PreviewTunnelState> state_ = std::make_shared<PreviewTunnelState>();
  std::shared_ptr<shell::StateRegistry> states_ = std::make_shared<shell::StateRegistry>();
  Router router_{states_, nullptr, runtime_.executor()};
};

}  // namespace kestrovale::app::commands::preview
