// Helpers of the MCP tests: the stand-in and reference servers, coroutines run to their end, and
// what /proc says about the processes they leave.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/commands/mcp/mcp_client.h"
#include "support/run_awaitable.h"

namespace kestrovale::testing {

inline app::commands::mcp::McpServerConfig stand_in_config(std::string server_id,
                                                           const nlohmann::ordered_json& options) {
  return {.server_id = std::move(server_id),
          .command = "node",
          .args = {KESTROVALE_MCP_STAND_IN, options.dump()},
          .trusted = true};
}

template <class T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

// Runs `task` on the process's run time and answers its result.
template <class T>
T run_to_end(boost::asio::awaitable<T> task) {
  std::optional<T> out;
  run_awaitable(store_result(std::move(task), out));
  return std::move(*out);
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ProcessInfo {
  pid_t pid = 0;
  pid_t group = 0;
  std::string command_line = {};  // arguments joined by spaces
};

// Every process that has not ended (zombies left out).
inline std::vector<ProcessInfo> live_processes() {
  std::vector<ProcessInfo> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    ProcessInfo info{.pid = std::stoi(name)};
    fields >> state >> parent >> info.group;
    if (state == 'Z' || state == 'X') continue;
    info.command_line = read_text(entry.path() / "cmdline");
    for (char& c : info.command_line) {
      if (c == '\0') c = ' ';
    }
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace kestrovale::testing
