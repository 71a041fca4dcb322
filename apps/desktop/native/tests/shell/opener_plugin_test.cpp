#include "shell/plugins/opener_plugin.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shell/plugin_calls.h"
#include "support/expected_support.h"
#include "support/temp_dir.h"

namespace kestrovale::shell {
namespace {

using json = nlohmann::ordered_json;
using testing::call;
using testing::error;
using testing::ok;

class OpenerPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = make_opener_plugin({.launch = [this](const std::vector<std::string>& argv) {
      launched_.push_back(argv);
      return launch_result_;
    }});
    AppContext context;
    context.authority = testing::program_grants();
    ASSERT_OK(plugin_->initialize(context));
    dispatcher_.set_authority(context.authority);
    plugin_->register_commands(dispatcher_);
  }

  std::unique_ptr<Plugin> plugin_;
  CommandDispatcher dispatcher_;
  std::vector<std::vector<std::string>> launched_;
  os::Result<void> launch_result_;
};

TEST_F(OpenerPluginTest, OpensExactlyTheAddressesOfItsScope) {
  for (const char* url :
       {"https://a.b/c", "mailto:x@y", "tel:+4930123", "http://localhost:3000/"}) {
    SCOPED_TRACE(url);
    launched_.clear();
    EXPECT_EQ(call(dispatcher_, "plugin:opener|open_url", {{"url", url}}), ok(nullptr));
    EXPECT_EQ(launched_, (std::vector<std::vector<std::string>>{{"xdg-open", url}}));
  }
  launched_.clear();
  for (const char* url : {"HTTPS://a", "file:///etc/passwd", "javascript:alert(1)", "https:/x",
                          " https://x", "ftp://x"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(call(dispatcher_, "plugin:opener|open_url", {{"url", url}}),
              error(std::string("Not allowed to open url ") + url));
  }
  EXPECT_TRUE(launched_.empty());
}

TEST_F(OpenerPluginTest, ReportsAHandlerThatCannotStart) {
  launch_result_ = os::Error::io("No such file or directory (os error 2)");
  EXPECT_EQ(call(dispatcher_, "plugin:opener|open_url", {{"url", "https://x/"}}),
            error("No such file or directory (os error 2)"));
  EXPECT_EQ(call(dispatcher_, "plugin:opener|open_url", json::object()),
            error("invalid args `url` for command `open_url`: command open_url missing required "
                  "key url"));
}

TEST_F(OpenerPluginTest, RevealOpensTheItemsFolder) {
  testing::TempDir temp;
  const std::string item = (temp.path() / "file.txt").string();
  std::ofstream(item) << "x";
  EXPECT_EQ(call(dispatcher_, "plugin:opener|reveal_item_in_dir", {{"paths", {item}}}),
            ok(nullptr));
  EXPECT_EQ(launched_, (std::vector<std::vector<std::string>>{{"xdg-open", temp.path().string()}}));
  EXPECT_EQ(call(dispatcher_, "plugin:opener|reveal_item_in_dir", {{"path", "relative.txt"}}),
            error("path relative.txt is not absolute"));
}

}  // namespace
}  // namespace kestrovale::shell
