// Routing one command call through the router the way the shell hands over a page's call, for
// tests that drive a command family as the page does.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "shell/invocation.h"

namespace kestrovale::app {
class Router;
}

namespace kestrovale::testing {

struct RouteOptions {
  // Where the call's channel arguments ("__CHANNEL__:N") send; none unless a test gives one.
  std::shared_ptr<shell::ChannelSink> channels = nullptr;
  std::string window_label = "main";
  // For run_call: fail the test when no answer came within this time (it still waits for one).
  std::optional<std::chrono::seconds> answer_within = std::nullopt;
};

struct RoutedAnswer {
  bool ok = false;
  // The answer; for a failure, its text as a JSON string.
  nlohmann::ordered_json value;
  // The answer as JSON text, as the page receives it.
  std::string text = {};
  // The thread that settled the call.
  std::thread::id thread = {};
};

struct RoutedCall {
  // False when no handler took the name; the answer then never comes.
  bool handled = false;
  std::future<RoutedAnswer> answer;
};

// Routes the call and returns at once: inline commands are answered by then, tasks later.
RoutedCall route_call(app::Router& router, std::string command, nlohmann::ordered_json payload,
                      RouteOptions options = {});

// route_call for a command that must have a handler: the future of its answer.
std::future<RoutedAnswer> start_call(app::Router& router, std::string command,
                                     nlohmann::ordered_json payload, RouteOptions options = {});

// start_call, then waits for the answer.
RoutedAnswer run_call(app::Router& router, std::string command, nlohmann::ordered_json payload,
                      RouteOptions options = {});

}  // namespace kestrovale::testing
