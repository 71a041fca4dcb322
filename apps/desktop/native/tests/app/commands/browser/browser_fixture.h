// Drives the browser commands through the router as the page calls them, with the state registered
// as start-up registers it and the temporary folder (where profiles go) inside the test's own
// folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "src/commands/browser/browser.h"
#include "src/commands/browser/browser_internal.h"
#include "src/commands/browser/browser_state.h"
#include "support/route_call.h"
#include "support/temp_dir.h"

namespace kestrovale::app::commands::browser {

using Answer = testing::RoutedAnswer;

inline std::filesystem::path browser_fixture(std::string_view name) {
  return std::filesystem::path(KESTROVALE_BROWSER_FIXTURES) / name;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class BrowserCommandsTest : public ::testing::Test {
 protected:
  BrowserCommandsTest() {
    EXPECT_TRUE(states_->manage(state_).has_value());
    register_browser_commands(router_);
    std::filesystem::create_directories(tmp());
    setenv("TMPDIR", tmp().c_str(), 1);
    unsetenv("KESTROVALE_BROWSER_PATH");
  }

  // Closes what a test left open before the folders go.
  ~BrowserCommandsTest() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->sessions.clear();
    }
    unsetenv("TMPDIR");
  }

  Answer call(std::string name, nlohmann::ordered_json args) {
    return testing::run_call(router_, std::move(name),
                             nlohmann::ordered_json{{"args", std::move(args)}});
  }

  // The answer's result after checking that it is a success.
  nlohmann::ordered_json result_of(const Answer& answer) {
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["success"], true) << answer.value.dump();
    return answer.value["result"];
  }

  // The answer's error text after checking that it is a failure.
  std::string error_of(const Answer& answer) {
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["success"], false) << answer.value.dump();
    EXPECT_FALSE(answer.value.contains("result"));
    return answer.value.value("error", "");
  }

  std::filesystem::path tmp() const { return dir_.path() / "tmp"; }

  std::vector<std::filesystem::path> profiles() const {
    std::vector<std::filesystem::path> out;
    // Chromium keeps a temporary folder of its own beside the profiles.
    for (const auto& entry : std::filesystem::directory_iterator(tmp())) {
      if (entry.path().filename().string().starts_with("kestrovale-browser-")) out.push_back(entry);
    }
    return out;
  }

  testing::TempDir dir_;
  std::shared_ptr<BrowserRuntimeState> state_ = std::make_shared<BrowserRuntimeState>();
  std::shared_ptr<shell::StateRegistry> states_ = std::make_shared<shell::StateRegistry>();
  Router router_{states_, nullptr, shell::runtime::Runtime::shared().executor()};
};

}  // namespace kestrovale::app::commands::browser
