/*
 * Checks how a command travels from its name to its answer. A static table says which names exist
 * and how they run. A router holds the handlers added to it and reports through `handled` whether
 * it took a call, while the answer arrives in a future together with the thread that produced it.
 * The fixture gives every router test its own runtime, state registry and channel recorder, and a
 * handler has to be added before a call to its name is taken. Tests that care about timing hold a
 * handler at a gate, so the order of events does not depend on luck.
 */
#include "src/command_router.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <set>
#include <thread>

#include "shell/runtime/runtime.h"
#include "support/route_call.h"

namespace kestrovale::app {
namespace {

using json = nlohmann::ordered_json;
namespace asio = boost::asio;

using Answer = kestrovale::testing::RoutedAnswer;

// Collects channel messages for later checks. The lock is there because handlers send from worker
// threads. The channel test reads `sent` without it, which works because that test first waits for
// the answer, and its handler returns after its last send.
struct RecordedChannels : shell::ChannelSink {
  std::mutex mutex;
  std::vector<std::pair<std::uint32_t, json>> sent;
  void send(std::uint32_t id, json message) override {
    std::lock_guard lock(mutex);
    sent.emplace_back(id, std::move(message));
  }
};

// No test puts this type into the registry, so a handler asking for it takes the path for
// unmanaged state.
struct DemoState {
  static constexpr std::string_view kTypeName = "demo::DemoState";
};

class RouterTest : public ::testing::Test {
 protected:
  shell::runtime::Runtime runtime_{2};
  std::shared_ptr<shell::StateRegistry> states_ = std::make_shared<shell::StateRegistry>();
  std::shared_ptr<RecordedChannels> channels_ = std::make_shared<RecordedChannels>();
  // Has to stay below `runtime_` and `states_`: members are built in declaration order and this
  // one uses both. Destruction runs in reverse, so the router goes before the runtime whose
  // executor it was given.
  Router router_{states_, nullptr, runtime_.executor()};

  // Routes a call; answers whether it was handled and the future of its answer.
  testing::RoutedCall call(std::string name, json payload) {
    return testing::route_call(router_, std::move(name), std::move(payload),
                               {.channels = channels_});
  }
};

TEST(CommandTableTest, HoldsSixtySixDistinctNamesFourOfThemInline) {
  std::set<std::string_view> names, inline_names;
  for (const CommandInfo& info : command_table()) {
    names.insert(info.name);
    if (info.run == RunKind::Inline) inline_names.insert(info.name);
    // The pointer difference is the entry's index, so the lookup must return the very position the
    // entry was read from. If one name stood at 3 and at 9, a lookup could match just one of them
    // and the other check would fail.
    EXPECT_EQ(find_command(info.name), &info - command_table().data());
  }
  EXPECT_EQ(names.size(), 66u);
  EXPECT_EQ(inline_names, (std::set<std::string_view>{"read_local_manifest", "detect_agents",
                                                      "get_os_locale", "system_target_triple"}));
  using namespace std::string_view_literals;
  // The `sv` suffix matters for the last entry, which is 12 characters long with a NUL after
  // `auth_login`. As a plain C string it would end at the NUL and become a known name. The others
  // differ from a real name by case, a trailing space, a lost letter or being empty.
  for (std::string_view unknown :
       {"Auth_login"sv, "auth_login "sv, "auth_logi"sv, ""sv, "auth_login\0x"sv}) {
    SCOPED_TRACE(std::string(unknown));
    EXPECT_EQ(find_command(unknown), -1);
  }
}

// Being in the table is not enough to be handled: the router also needs a handler of its own for
// the name, and both refusals look alike to the caller.
TEST_F(RouterTest, UnknownAndUnregisteredNamesAreNotHandled) {
  EXPECT_FALSE(call("no_such_command", json::object()).handled);
  EXPECT_FALSE(call("auth_login", json::object()).handled);  // known, but no handler yet
}

TEST_F(RouterTest, InlineCommandsAnswerBeforeRouteReturns) {
  router_.add_inline("get_os_locale", [](const Call&) -> CommandResult { return json("en-US"); });
  auto [handled, answer] = call("get_os_locale", json::object());
  ASSERT_TRUE(handled);
  // A wait of zero seconds must already find the answer, so the handler finished inside the route
  // call. The thread check below confirms that it ran on the caller's thread.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  Answer a = answer.get();
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, "en-US");
  EXPECT_EQ(a.thread, std::this_thread::get_id());
}

TEST_F(RouterTest, TasksAnswerAfterRouteReturnsOnAWorker) {
  auto gate = std::make_shared<std::promise<void>>();
  // Shared, because a `shared_future` can be copied along with the closure that captures it, while
  // a plain future can only be moved.
  std::shared_future<void> opened = gate->get_future().share();
  router_.add_task("system_notify", [opened](Call c) -> asio::awaitable<CommandResult> {
    auto title = c.arg<std::string>("title");
    // Arguments are read before the gate, so a missing title would answer at once with the error
    // instead of waiting.
    if (!title.has_value()) co_return title.error();
    opened.wait();
    co_return json(nullptr);
  });
  auto [handled, answer] = call("system_notify", {{"title", "Build"}, {"extra", 1}});
  ASSERT_TRUE(handled);
  // The handler cannot get past the closed gate, so a timeout here is certain and not a matter of
  // speed. The gate must open before `answer.get()`, or the two would wait for each other.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  gate->set_value();
  Answer a = answer.get();
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, nullptr);
  EXPECT_NE(a.thread, std::this_thread::get_id());
}

TEST_F(RouterTest, BlockingTasksRunOnTheirPoolFromTheStartAndAnswerFromThere) {
  shell::runtime::BlockingPool pool(4, std::chrono::seconds(1));
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  auto ran_on = std::make_shared<std::promise<std::thread::id>>();
  router_.add_blocking_task(
      "exec_tool",
      [opened, ran_on](const Call& c) -> CommandResult {
        // Reported before the gate, so the test can learn the thread while the answer is still
        // held back. A promise takes one value, so this handler can serve a single call.
        ran_on->set_value(std::this_thread::get_id());
        auto name = c.arg<std::string>("name");
        if (!name.has_value()) return name.error();
        opened.wait();
        return json(*name);
      },
      pool);
  router_.add_blocking_task(
      "cancel_tool", [](const Call&) -> CommandResult { throw std::runtime_error("boom"); }, pool);

  auto [handled, answer] = call("exec_tool", {{"name", "read_file"}});
  ASSERT_TRUE(handled);
  // Blocks until the handler has started, so the timeout check that follows sees a call that is
  // running and not one still queued.
  const std::thread::id handler_thread = ran_on->get_future().get();
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  gate->set_value();
  Answer a = answer.get();
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, "read_file");
  EXPECT_NE(handler_thread, std::this_thread::get_id());
  // The answer comes from the handler's own pool thread, with no hop back to the runtime in
  // between.
  EXPECT_EQ(a.thread, handler_thread);

  // An exception leaving a blocking handler becomes a failed answer that names the command and
  // carries the exception's text; the future itself does not throw.
  Answer failed = call("cancel_tool", json::object()).answer.get();
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "internal error in command cancel_tool: boom");
}

TEST_F(RouterTest, TasksAnswerInTheOrderTheyBuiltTheirObjects) {
  router_.add_task("preview_scan_ports", [](Call c) -> asio::awaitable<CommandResult> {
    // A payload without `fail` makes `arg` return an error, which `value_or` turns into false, so
    // the empty object below takes the successful path.
    if (c.arg<bool>("fail").value_or(false)) co_return os::Error::invalid("no scan");
    nlohmann::ordered_json answer = {
        {"ports", nlohmann::ordered_json::array()}, {"localIp", "10.0.0.2"}, {"hostname", "box"}};
    co_return answer;
  });
  auto written =
      testing::route_call(router_, "preview_scan_ports", json::object(), {.channels = channels_});
  ASSERT_TRUE(written.handled);
  // Compares the serialized text so that key order counts. A JSON type that sorts its keys would
  // put `hostname` first.
  EXPECT_EQ(written.answer.get().text, R"({"ports":[],"localIp":"10.0.0.2","hostname":"box"})");

  // A failure is still one string.
  auto [failed_handled, failed] = call("preview_scan_ports", {{"fail", true}});
  Answer refused = failed.get();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "no scan");
}

TEST_F(RouterTest, FailuresReachThePageAsOneString) {
  router_.add_task("auth_login", [](Call c) -> asio::awaitable<CommandResult> {
    auto url = c.arg<std::string>("gatewayUrl");
    if (!url.has_value()) co_return url.error();
    auto email = c.arg<std::string>("email");
    if (!email.has_value()) co_return email.error();
    co_return os::Error::invalid("Invalid credentials");
  });
  router_.add_task("auth_logout", [](Call) -> asio::awaitable<CommandResult> {
    throw std::runtime_error("boom");
    // Unreachable, yet needed: a `co_return` makes the lambda a coroutine. Without it the body
    // would be an ordinary function and would throw while being called, before there was a task to
    // run.
    co_return json(nullptr);
  });
  router_.add_task("preview_scan_ports", [](Call c) -> asio::awaitable<CommandResult> {
    auto state = c.state<DemoState>();
    if (!state.has_value()) co_return state.error();
    co_return json(nullptr);
  });
  struct Case {
    const char* name;
    const char* command;
    json payload;
    std::string want;
  };
  // The first two cases share a handler: with only `gatewayUrl` it stops at the missing `email`,
  // and with both keys it gets as far as its own refusal. The four kinds of failure must all
  // arrive as a plain string.
  const Case cases[] = {
      {"missing key",
       "auth_login",
       {{"gatewayUrl", "https://g"}},
       "invalid args `email` for command `auth_login`: command auth_login missing required key "
       "email"},
      {"the command's own failure",
       "auth_login",
       {{"gatewayUrl", "https://g"}, {"email", "a@b"}},
       "Invalid credentials"},
      {"stray exception", "auth_logout", json::object(),
       "internal error in command auth_logout: boom"},
      {"state not managed", "preview_scan_ports", json::object(),
       "state not managed for field `state` on command `preview_scan_ports`. You must call "
       "`.manage()` before using this command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [handled, answer] = call(c.command, c.payload);
    ASSERT_TRUE(handled);
    Answer a = answer.get();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.want);
  }
}

TEST_F(RouterTest, ChannelMessagesArriveInSendOrder) {
  router_.add_task("ws_connect", [](Call c) -> asio::awaitable<CommandResult> {
    auto events = c.channel("events");
    if (!events.has_value()) co_return events.error();
    for (int i = 0; i < 100; ++i) events->send({{"kind", "status"}, {"n", i}});
    co_return json(nullptr);
  });
  // The channel argument is a string whose number after the colon is the channel's id, so the sink
  // must see 7 with every message.
  auto [handled, answer] = call("ws_connect", {{"events", "__CHANNEL__:7"}});
  ASSERT_TRUE(handled);
  ASSERT_TRUE(answer.get().ok);
  // Fatal on a wrong count, because the loop below indexes 100 entries without checking.
  ASSERT_EQ(channels_->sent.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(channels_->sent[i].first, 7u);
    EXPECT_EQ(channels_->sent[i].second["n"], i);
  }
}

}  // namespace
}  // namespace kestrovale::app
