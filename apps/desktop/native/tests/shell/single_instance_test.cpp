/*
 * A second launch is handed to the running instance over a Unix socket, tested from the payload
 * text up to two whole plug-ins. The folder and arguments of the launch are joined into one
 * payload, sent to a socket, split again by the receiver and given to a handler along with an
 * `ack` function. The sender gets its success once the handler has called `ack`, which is why the
 * tests can read the handler's results without further waiting. A receiver has to listen before
 * anything is sent. Temporary folders stand in for the user's runtime folder, so a program that is
 * really running is not reached.
 */
#include "shell/plugins/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "shell/plugin_calls.h"
#include "shell/plugins/deep_link_plugin.h"
#include "support/expected_support.h"
#include "support/temp_dir.h"

namespace kestrovale::shell {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::ErrorIs;
using Event = testing::RecordingHost::Event;

constexpr auto kWait = std::chrono::seconds(30);

// The returned callback shares ownership of the string, so the pointer it hands out stays valid
// after this function has returned and in copies of the environment. Variables other than
// XDG_RUNTIME_DIR read as unset.
os::FolderEnv runtime_dir(const fs::path& folder) {
  auto value = std::make_shared<std::string>(folder.string());
  return {.getenv = [value](const char* name) -> const char* {
    return std::string_view(name) == "XDG_RUNTIME_DIR" ? value->c_str() : nullptr;
  }};
}

// lstat() looks at a symbolic link itself and not at its target. The mask drops the file type and
// keeps the permission, set-id and sticky bits.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Connects and sends raw bytes, as a misbehaving peer would; answers what came back.
std::string send_raw(const fs::path& socket_path, const std::string& bytes) {
  os::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  (void)::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ::shutdown(fd.get(), SHUT_WR);
  char answer[16];
  // Sending has been shut down, so the receiver sees the end of the message. This then waits for
  // an answer or for the close, and both a close and an error come back as an empty string.
  const ssize_t got = ::recv(fd.get(), answer, sizeof answer, 0);
  return got > 0 ? std::string(answer, static_cast<std::size_t>(got)) : std::string();
}

TEST(HandOverPayloadTest, JoinsWithBarsAndSplitsAtEveryBar) {
  const HandOver launch{"/home/u", {"/usr/bin/kestrovale", "kestrovale://a|b"}};
  const std::string payload = hand_over_payload(launch);
  // The explicit length keeps the closing NUL in the expected text: 7 + 1 + 19 + 1 + 16 characters
  // make 44, and the NUL is the 45th.
  EXPECT_EQ(payload, std::string("/home/u|/usr/bin/kestrovale|kestrovale://a|b\0", 45));
  // The splitter is given the message without its closing NUL, so the last byte is cut off first.
  EXPECT_EQ(split_hand_over(std::string_view(payload).substr(0, payload.size() - 1)),
            (HandOver{"/home/u", {"/usr/bin/kestrovale", "kestrovale://a", "b"}}));
  EXPECT_EQ(split_hand_over("/home/u"), (HandOver{"/home/u", {}}));
  // Empty pieces are kept as arguments, including the one after the last bar.
  EXPECT_EQ(split_hand_over("/f||x|"), (HandOver{"/f", {"", "x", ""}}));
}

TEST(InstanceFolderTest, IsAFolderOfThisUserThatOnlyItsUserMayEnter) {
  testing::TempDir temp;
  ASSERT_OK_AND_ASSIGN(fs::path folder,
                       instance_folder("com.kestrovale.desktop", runtime_dir(temp.path())));
  EXPECT_EQ(folder, temp.path() / "com.kestrovale.desktop");
  EXPECT_EQ(mode_of(folder), 0700u);
  ::chmod(folder.c_str(), 0755);
  // A second call accepts the folder that is already there and narrows its mode from 0755 back to
  // 0700.
  EXPECT_OK(instance_folder("com.kestrovale.desktop", runtime_dir(temp.path())));
  EXPECT_EQ(mode_of(folder), 0700u);

  // The link leads to a real folder of the same user, so it is refused for being a link and not
  // for its target.
  fs::create_directory_symlink(temp.path(), temp.path() / "linked");
  EXPECT_THAT(instance_folder("linked", runtime_dir(temp.path())),
              ErrorIs(os::ErrorKind::Denied,
                      (temp.path() / "linked").string() + " is not a folder of this user"));
}

TEST(HandOverReceiverTest, TheSenderReturnsOnceTheFirstInstanceHandledTheLaunch) {
  testing::TempDir temp;
  const fs::path socket_path = temp.path() / "single-instance.sock";
  // Nothing has created the socket yet, and the sender reports that as NotFound, distinct from a
  // refusal by a listener.
  EXPECT_THAT(
      send_hand_over(socket_path, "x", kWait),
      ErrorIs(os::ErrorKind::NotFound, "no running instance listens at " + socket_path.string()));
  ASSERT_OK_AND_ASSIGN(auto receiver, HandOverReceiver::listen(socket_path));
  EXPECT_EQ(mode_of(socket_path) & 0777, 0600u);
  std::promise<HandOver> heard;
  // The launch is stored before `ack`, so the future is ready by the time the sender returns.
  receiver->start([&heard](HandOver launch, std::function<void()> ack) {
    heard.set_value(std::move(launch));
    ack();
  });
  EXPECT_OK(send_hand_over(socket_path, hand_over_payload({"/w", {"prog", "a"}}), kWait));
  EXPECT_EQ(heard.get_future().get(), (HandOver{"/w", {"prog", "a"}}));
}

TEST(HandOverReceiverTest, DropsOtherUsersAndMalformedMessagesAndServesOn) {
  testing::TempDir temp;
  const fs::path socket_path = temp.path() / "s.sock";
  // The second argument is the user id accepted from the other side. One above our own makes this
  // very process count as another user.
  ASSERT_OK_AND_ASSIGN(auto strict, HandOverReceiver::listen(socket_path, ::geteuid() + 1));
  int handled = 0;
  strict->start([&handled](HandOver, std::function<void()> ack) {
    ++handled;
    ack();
  });
  EXPECT_THAT(send_hand_over(socket_path, hand_over_payload({"/w", {"prog"}}), kWait),
              ErrorIs(os::ErrorKind::Denied, "the running instance did not take the hand-over"));
  // The receiver is destroyed before its counter is read and before the same path is listened on
  // again.
  strict.reset();
  EXPECT_EQ(handled, 0);

  ASSERT_OK_AND_ASSIGN(auto receiver, HandOverReceiver::listen(socket_path));
  std::vector<HandOver> heard;
  receiver->start([&heard](HandOver launch, std::function<void()> ack) {
    heard.push_back(std::move(launch));
    ack();
  });
  // Ten bytes over the limit: the connection ends without an answer and the handler is not called.
  EXPECT_EQ(send_raw(socket_path, std::string(kHandOverLimit + 10, 'a')), "");
  // Short enough, but it ends without the closing NUL, so it is dropped as incomplete.
  EXPECT_EQ(send_raw(socket_path, "/w|no-terminator"), "");
  // One byte over the limit of 65536 is reported as Invalid, where a message the receiver turns
  // down gives Denied.
  EXPECT_THAT(send_hand_over(socket_path, std::string(kHandOverLimit + 1, 'a'), kWait),
              ErrorIs(os::ErrorKind::Invalid, "the hand-over is longer than 65536 bytes"));
  // A good message after the bad ones shows that the receiver still serves, and it is the sole
  // launch heard.
  EXPECT_OK(send_hand_over(socket_path, hand_over_payload({"/w", {"prog"}}), kWait));
  EXPECT_EQ(heard, (std::vector<HandOver>{{"/w", {"prog"}}}));
}

TEST(SingleInstancePluginTest, ASecondLaunchHandsOverAndEndsWhileTheFirstShowsMain) {
  testing::TempDir temp;
  AppContext context;
  // Both plug-ins are initialized with this context. The same identifier and runtime folder lead
  // them to the same socket, which is how the second finds the first.
  context.config.identifier = "com.kestrovale.desktop";
  context.config.plugins = {{"deep-link", R"({"desktop":{"schemes":["kestrovale"]}})"}};
  auto links = std::make_shared<DeepLinks>();
  std::vector<std::string> callback_args;
  // The callback appends the folder after the arguments, so one comparison covers both.
  auto first = make_single_instance_plugin({
      .self = {.folder = "/a", .args = {"prog"}},
      .on_second_instance =
          [&callback_args](PluginHost& host, const std::vector<std::string>& args,
                           const std::string& folder) {
            callback_args = args;
            callback_args.push_back(folder);
            (void)host.focus_window("main");
          },
      .deep_links = links,
      .folder_env = runtime_dir(temp.path()),
  });
  // The first launch carries no link, so what `links` holds at the end came from the second.
  auto deep_link = make_deep_link_plugin(links, {"prog"});
  ASSERT_OK(first->initialize(context));
  ASSERT_OK(deep_link->initialize(context));
  testing::RecordingHost host;
  // The first plug-in needs its host before the second launch arrives, since the callback and the
  // link event both go through it.
  first->attach(host);
  deep_link->attach(host);

  int exits = 0;
  // The exit hook counts its calls here, so the test process goes on after the hand-over.
  auto second = make_single_instance_plugin({
      .self = {.folder = "/b", .args = {"prog", "kestrovale://cb?state=1"}},
      .on_second_instance = {},
      .deep_links = nullptr,
      .folder_env = runtime_dir(temp.path()),
      .exit_after_hand_over = [&exits] { ++exits; },
  });
  // This returns after the first instance has handled the launch. The recording host runs posted
  // work at once, so the checks below find everything in place.
  ASSERT_OK(second->initialize(context));
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(callback_args, (std::vector<std::string>{"prog", "kestrovale://cb?state=1", "/b"}));
  EXPECT_EQ(host.window_requests(), std::vector<std::string>{"focus main"});
  // The link reaches the pages as an event holding an array, and it is also kept as the current
  // link.
  EXPECT_EQ(
      host.events(),
      (std::vector<Event>{{"deep-link://new-url", json::array({"kestrovale://cb?state=1"})}}));
  EXPECT_EQ(links->current(), std::vector<std::string>{"kestrovale://cb?state=1"});
}

}  // namespace
}  // namespace kestrovale::shell
