// tool_loop WORKSPACE CALLS: runs the tool calls of the JSON file CALLS ([{"name", "args"}, ...])
// in the workspace one after another, round and round, until it is killed. After each call it
// writes one byte to standard output: "." for a success, "x" for a failure (whose text goes to
// standard error). Tests kill it in the middle of its work.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "src/commands/tools/tools_internal.h"

int main(int argc, char** argv) {
  using namespace kestrovale::app::commands::tools;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WORKSPACE CALLS\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const auto calls = nlohmann::ordered_json::parse(text.str(), nullptr, false);
  if (!calls.is_array() || calls.empty()) {
    std::fprintf(stderr, "no calls in %s\n", argv[2]);
    return 2;
  }
  for (std::size_t i = 0;; ++i) {
    const auto& call = calls[i % calls.size()];
    const ToolOutcome outcome =
        dispatch_tool(argv[1], call["name"].get<std::string>(), call["args"]);
    if (!outcome.has_value()) std::fprintf(stderr, "%s\n", outcome.error().text.c_str());
    const char mark = outcome.has_value() ? '.' : 'x';
    if (::write(STDOUT_FILENO, &mark, 1) != 1) return 1;
  }
}
