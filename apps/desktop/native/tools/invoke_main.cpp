// kestrovale-invoke NAME [JSON]: runs one command through the real router in a headless instance
// of the native core. The answer is printed as JSON on standard output; a failure's text goes to
// standard error with exit status 1. Application events and channel messages are printed to
// standard error as JSON lines, as are the log lines.
//
// A call that passes a channel ("__CHANNEL__:N") keeps the instance running after its answer, so
// that the channel's messages go on printing, until SIGINT or SIGTERM. Meanwhile each line of
// standard input, "NAME [JSON]", runs one more command in the same instance and prints its
// answer (or its failure, prefixed with "error: ") on standard output.
#include <fmt/format.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "shell/headless/headless_app.h"
#include "src/startup.h"

namespace {

using namespace kestrovale;

bool passes_channel(const nlohmann::ordered_json& payload) {
  if (!payload.is_object()) return false;
  for (const auto& [key, value] : payload.items()) {
    if (value.is_string() && value.get<std::string>().starts_with("__CHANNEL__:")) return true;
  }
  return false;
}

// The answer as the page would receive it; a stray invalid byte in a text is replaced.
std::string answer_text(const nlohmann::ordered_json& answer) {
  return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The text of a failure, which is normally one JSON string.
std::string failure_text(const nlohmann::ordered_json& answer) {
  return answer.is_string() ? answer.get<std::string>() : answer_text(answer);
}

// Runs the commands read from standard input, one "NAME [JSON]" per line, until it ends.
void serve_stdin(shell::headless::HeadlessApp* headless) {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto space = line.find(' ');
    const std::string name = line.substr(0, space);
    if (name.empty()) continue;
    const std::string text = space == std::string::npos ? "{}" : line.substr(space + 1);
    nlohmann::ordered_json payload = nlohmann::ordered_json::parse(text, nullptr, false);
    if (payload.is_discarded()) {
      fmt::print("error: the arguments are not valid JSON: {}\n", text);
    } else {
      auto [ok, answer] = headless->invoke(name, std::move(payload));
      fmt::print("{}{}\n", ok ? "" : "error: ", ok ? answer_text(answer) : failure_text(answer));
    }
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrovale;
  if (argc < 2 || argc > 3) {
    fmt::print(stderr, "usage: {} COMMAND [JSON-ARGUMENTS]\n", argv[0]);
    return 2;
  }
  const std::string payload_text = argc == 3 ? argv[2] : "{}";
  nlohmann::ordered_json payload = nlohmann::ordered_json::parse(payload_text, nullptr, false);
  if (payload.is_discarded()) {
    fmt::print(stderr, "the arguments are not valid JSON: {}\n", payload_text);
    return 2;
  }

  const bool stay = passes_channel(payload);
  if (stay) {
    // Blocked before any thread starts, so that every thread inherits the mask and the stop
    // signal reaches only the wait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  }

  shell::headless::HeadlessApp* headless = nullptr;
  auto app =
      app::start_application([] { return std::make_unique<shell::headless::HeadlessBuilder>(2); },
                             {.console_fd = 2, .single_instance = false});
  headless = static_cast<shell::headless::HeadlessApp*>(app.get());

  auto [ok, answer] = headless->invoke(argv[1], std::move(payload));
  int status = 0;
  if (ok) {
    fmt::print("{}\n", answer_text(answer));
  } else {
    fmt::print(stderr, "{}\n", failure_text(answer));
    status = 1;
  }
  if (ok && stay) {
    std::fflush(stdout);
    std::thread(serve_stdin, headless).detach();
    headless->run();
  }
  // Only the output streams: flushing every stream would wait for a reader blocked on stdin.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
