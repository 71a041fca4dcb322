#include "support/route_call.h"

#include <gtest/gtest.h>

#include "src/command_router.h"

namespace kestrovale::testing {
namespace {

using json = nlohmann::ordered_json;

std::shared_ptr<shell::Responder> responder_for(
    std::shared_ptr<std::promise<RoutedAnswer>> promise) {
  shell::Responder::Settle settle = [promise](bool ok, json value) {
    std::string text = value.dump();
    promise->set_value({ok, std::move(value), std::move(text), std::this_thread::get_id()});
  };
  return std::make_shared<shell::Responder>(std::move(settle));
}

}  // namespace

RoutedCall route_call(app::Router& router, std::string command, json payload,
                      RouteOptions options) {
  auto promise = std::make_shared<std::promise<RoutedAnswer>>();
  auto future = promise->get_future();
  shell::Invocation invocation{
      .command = std::move(command),
      .body = std::move(payload),
      .window_label = std::move(options.window_label),
      .responder = responder_for(std::move(promise)),
      .channels = std::move(options.channels),
  };
  const bool handled = router.route(std::move(invocation));
  return {handled, std::move(future)};
}

std::future<RoutedAnswer> start_call(app::Router& router, std::string command, json payload,
                                     RouteOptions options) {
  const std::string name = command;
  RoutedCall call = route_call(router, std::move(command), std::move(payload), std::move(options));
  EXPECT_TRUE(call.handled) << "no handler took " << name;
  return std::move(call.answer);
}

RoutedAnswer run_call(app::Router& router, std::string command, json payload,
                      RouteOptions options) {
  const auto limit = options.answer_within;
  auto answer = start_call(router, std::move(command), std::move(payload), std::move(options));
  if (limit.has_value()) {
    EXPECT_EQ(answer.wait_for(*limit), std::future_status::ready);
  }
  return answer.get();
}

}  // namespace kestrovale::testing
