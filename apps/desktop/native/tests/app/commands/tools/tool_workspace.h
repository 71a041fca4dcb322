// A workspace folder for tool tests, and a way to run a tool in it as exec_tool's dispatch does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "src/commands/tools/tools_internal.h"
#include "support/temp_dir.h"

namespace kestrovale::app::commands::tools {

class ToolWorkspaceTest : public ::testing::Test {
 protected:
  ToolWorkspaceTest() : root_(std::filesystem::canonical(dir_.path()) / "ws") {
    std::filesystem::create_directories(root_);
  }

  const std::filesystem::path& root() const { return root_; }

  // Writes `content` to the workspace-relative `path`, making its folders.
  void write(const std::string& path, const std::string& content) const {
    const auto full = root_ / path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
  }

  std::string read(const std::string& path) const {
    std::ifstream in(root_ / path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // The ToolExecResult of running `name` on `args` in this workspace.
  nlohmann::ordered_json run(std::string_view name, const nlohmann::ordered_json& args) const {
    return to_tool_exec_result(dispatch_tool(root_.string(), name, args));
  }

  // The result object of a call that must succeed.
  nlohmann::ordered_json result(std::string_view name, const nlohmann::ordered_json& args) const {
    const nlohmann::ordered_json answer = run(name, args);
    EXPECT_EQ(answer.value("success", false), true) << answer.dump();
    return answer.value("result", nlohmann::ordered_json());
  }

  // The error text of a call that must fail.
  std::string error(std::string_view name, const nlohmann::ordered_json& args) const {
    const nlohmann::ordered_json answer = run(name, args);
    EXPECT_EQ(answer.value("success", true), false) << answer.dump();
    return answer.value("error", std::string("<no error>"));
  }

 private:
  testing::TempDir dir_;
  std::filesystem::path root_;
};

}  // namespace kestrovale::app::commands::tools
