/*
 * Drives the dialog commands against a fake service and checks both the request built from a
 * page's JSON and the answer sent back. The fake calls done before it returns, so a command is
 * settled by the time call() reads the result. The last part runs pick_folder, the coroutine form
 * of the folder dialog, on a run time.
 */
#include "shell/plugins/dialog_plugin.h"

#include <gtest/gtest.h>

#include "shell/plugin_calls.h"
#include "support/expected_support.h"
#include "support/run_awaitable.h"

namespace kestrovale::shell {
namespace {

using json = nlohmann::ordered_json;
using testing::call;
using testing::error;
using testing::ok;

// Answers every dialog at once with what the test set, and keeps the requests.
class FakeDialogs : public DialogService {
 public:
  // The whole list is passed on even when one path was asked for, so cutting it down to the first
  // is left to the plugin and gets tested.
  void open(FileDialogRequest request, PathsDone done) override {
    files.push_back(std::move(request));
    done(picked);
  }
  void save(FileDialogRequest request, PathDone done) override {
    files.push_back(std::move(request));
    // An empty list stands for a cancelled dialog. The optional is spelled out because
    // std::nullopt and a string have no common type for the conditional.
    done(picked.empty() ? std::optional<std::string>() : picked.front());
  }
  void message(MessageRequest request, AnswerDone done) override {
    messages.push_back(std::move(request));
    done(pressed_ok);
  }

  std::vector<std::string> picked;
  bool pressed_ok = true;
  // Open and save requests share this list in call order, so tests find them by position.
  std::vector<FileDialogRequest> files;
  std::vector<MessageRequest> messages;
};

class DialogPluginTest : public ::testing::Test {
 protected:
  // The product name has to be in the context before initialize, as it becomes the title of boxes
  // that bring none.
  void SetUp() override {
    AppContext context;
    context.config.product_name = "Kestrovale Desktop";
    ASSERT_OK(plugin_->initialize(context));
    dispatcher_.set_authority(testing::program_grants());
    plugin_->register_commands(dispatcher_);
  }

  // Declared before plugin_, whose initializer uses it. Ownership is shared, so the tests can
  // still read the recorded requests.
  std::shared_ptr<FakeDialogs> dialogs_ = std::make_shared<FakeDialogs>();
  std::unique_ptr<Plugin> plugin_ = make_dialog_plugin(dialogs_);
  CommandDispatcher dispatcher_;
};

TEST_F(DialogPluginTest, MessageShowsABoxOverTheCallingWindowAndAnswersOk) {
  EXPECT_EQ(call(dispatcher_, "plugin:dialog|message", {{"message", "x"}}), ok(true));
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  // This reference holds only until the next message, which may move the vector's elements. The
  // checks after the second call therefore index anew.
  const MessageRequest& shown = dialogs_->messages[0];
  EXPECT_EQ(shown.parent_label, "main");
  EXPECT_EQ(shown.title, "Kestrovale Desktop");
  EXPECT_EQ(shown.message, "x");
  EXPECT_EQ(shown.kind, MessageKind::Info);
  EXPECT_FALSE(shown.cancel_label.has_value());

  dialogs_->pressed_ok = false;
  EXPECT_EQ(call(dispatcher_, "plugin:dialog|message",
                 {{"message", "Delete?"},
                  {"title", "T"},
                  {"kind", "warning"},
                  {"okButtonLabel", "Delete"},
                  {"cancelButtonLabel", "Keep"}}),
            ok(false));
  EXPECT_EQ(dialogs_->messages[1].kind, MessageKind::Warning);
  EXPECT_EQ(dialogs_->messages[1].ok_label, "Delete");
  EXPECT_EQ(dialogs_->messages[1].cancel_label, "Keep");
  // An unknown kind is an error that lists the accepted values, not a silent fall back to info.
  EXPECT_EQ(call(dispatcher_, "plugin:dialog|message", {{"message", "x"}, {"kind", "loud"}}),
            error("invalid args `kind` for command `message`: unknown variant `loud`, expected "
                  "one of `info`, `warning`, `error`"));
}

TEST_F(DialogPluginTest, OpenAndSaveAnswerThePathsOrNullWhenCancelled) {
  dialogs_->picked = {"/w/a", "/w/b"};
  // Two paths are picked, but without "multiple" the answer is the first one as a plain string.
  // With it, the next call gets an array of both.
  EXPECT_EQ(call(dispatcher_, "plugin:dialog|open",
                 {{"options",
                   {{"directory", true}, {"title", "Open a workspace"}, {"defaultPath", "/w"}}}}),
            ok("/w/a"));
  // The extra braces around the filter make a JSON array of one object. Without them "filters"
  // would be that object itself.
  EXPECT_EQ(call(dispatcher_, "plugin:dialog|open",
                 {{"options",
                   {{"multiple", true},
                    {"filters", {{{"name", "Text"}, {"extensions", {"txt", "md"}}}}}}}}),
            ok(json::array({"/w/a", "/w/b"})));
  EXPECT_EQ(call(dispatcher_, "plugin:dialog|save", {{"options", json::object()}}), ok("/w/a"));
  ASSERT_EQ(dialogs_->files.size(), 3u);
  EXPECT_TRUE(dialogs_->files[0].directory);
  EXPECT_EQ(dialogs_->files[0].title, "Open a workspace");
  EXPECT_EQ(dialogs_->files[0].default_path, "/w");
  EXPECT_EQ(dialogs_->files[1].filters[0].extensions, (std::vector<std::string>{"txt", "md"}));

  // From here each dialog counts as cancelled. The calls also leave out "options" altogether,
  // which is allowed.
  dialogs_->picked.clear();
  EXPECT_EQ(call(dispatcher_, "plugin:dialog|open", json::object()), ok(nullptr));
  EXPECT_EQ(call(dispatcher_, "plugin:dialog|save", json::object()), ok(nullptr));
  // The message names the argument first and then the field inside it that has the wrong type.
  EXPECT_EQ(call(dispatcher_, "plugin:dialog|open", {{"options", {{"multiple", "yes"}}}}),
            error("invalid args `options` for command `open`: multiple: invalid type: string "
                  "\"yes\", expected a boolean"));
}

using Picked = std::optional<os::Result<std::optional<std::string>>>;

// Runs pick_folder on the run time. The request is a named value: g++ 12 mishandles braced lists
// inside a co_await.
Picked pick_on_runtime(std::shared_ptr<DialogService> dialogs, FileDialogRequest request) {
  // The outer optional stays empty until the coroutine has finished. Inside it, the result tells
  // an error from an answer, and the inner optional a folder from a cancelled dialog.
  Picked out;
  // The lambda takes everything as parameters because those are stored in the coroutine's frame,
  // while captures would stay in the lambda object. As out is returned right after, run_awaitable
  // has to complete the coroutine first.
  testing::run_awaitable([](std::shared_ptr<DialogService> d, FileDialogRequest r,
                            Picked* result) -> boost::asio::awaitable<void> {
    auto picked = co_await pick_folder(std::move(d), std::move(r));
    result->emplace(std::move(picked));
  }(std::move(dialogs), std::move(request), &out));
  return out;
}

TEST(PickFolderTest, ResumesOnTheRunTimeWithTheFolderOrNone) {
  auto dialogs = std::make_shared<FakeDialogs>();
  dialogs->picked = {"/home/u/project"};
  FileDialogRequest request;
  request.title = "Open";
  Picked first = pick_on_runtime(dialogs, request);
  ASSERT_OK(*first);
  EXPECT_EQ(**first, "/home/u/project");
  // The request set just a title, so it is pick_folder that asks for a directory.
  EXPECT_TRUE(dialogs->files[0].directory);
  EXPECT_FALSE(dialogs->files[0].multiple);
  EXPECT_EQ(dialogs->files[0].title, "Open");

  dialogs->picked.clear();
  Picked cancelled = pick_on_runtime(dialogs, request);
  // Cancelling is a success without a folder. A missing display, below, is an error instead.
  ASSERT_OK(*cancelled);
  EXPECT_EQ(**cancelled, std::nullopt);
  EXPECT_THAT(*pick_on_runtime(no_display_dialogs(), request),
              testing::ErrorText("no display to show a dialog on"));
}

}  // namespace
}  // namespace kestrovale::shell
