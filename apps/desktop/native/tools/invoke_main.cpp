// kestrovale-invoke NAME [JSON]: runs one command through the real router in a headless instance
// of the native core. The answer is printed as JSON on standard output; a failure's text goes to
// standard error with exit status 1. Application events and channel messages are printed to
// standard error as JSON lines, as are the log lines.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/headless/headless_app.h"
#include "src/startup.h"

int main(int argc, char** argv) {
  using namespace kestrovale;
  if (argc < 2 || argc > 3) {
    fmt::print(stderr, "usage: {} COMMAND [JSON-ARGUMENTS]\n", argv[0]);
    return 2;
  }
  const std::string payload_text = argc == 3 ? argv[2] : "{}";
  nlohmann::json payload = nlohmann::json::parse(payload_text, nullptr, false);
  if (payload.is_discarded()) {
    fmt::print(stderr, "the arguments are not valid JSON: {}\n", payload_text);
    return 2;
  }

  shell::headless::HeadlessApp* headless = nullptr;
  auto app =
      app::start_application([] { return std::make_unique<shell::headless::HeadlessBuilder>(2); },
                             {.console_fd = 2, .single_instance = false});
  headless = static_cast<shell::headless::HeadlessApp*>(app.get());

  auto [ok, answer] = headless->invoke(argv[1], std::move(payload));
  int status = 0;
  if (ok) {
    fmt::print("{}\n", answer.dump());
  } else {
    fmt::print(stderr, "{}\n", answer.is_string() ? answer.get<std::string>() : answer.dump());
    status = 1;
  }
  // Only the output streams: flushing every stream would wait for a reader blocked on stdin.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
