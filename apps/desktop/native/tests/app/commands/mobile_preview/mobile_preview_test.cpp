#include "src/commands/mobile_preview/mobile_preview.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "os/unique_fd.h"
#include "shell/runtime/runtime.h"
#include "shell/window_service.h"
#include "src/command_router.h"
#include "src/commands/mobile_preview/mobile_preview_internal.h"
#include "src/commands/mobile_preview/mobile_preview_state.h"
#include "support/captured_log.h"
#include "support/poll_until.h"
#include "support/route_call.h"
#include "support/run_awaitable.h"
#include "support/temp_dir.h"

namespace kestrovale::app::commands::mobile_preview {
namespace {

namespace fs = std::filesystem;
using kestrovale::testing::CapturedLog;
using kestrovale::testing::poll_until;
using kestrovale::testing::TempDir;
using json = nlohmann::ordered_json;

using Answer = kestrovale::testing::RoutedAnswer;

struct Event {
  std::string name;
  json payload;
};

class RecordingEmitter : public shell::EventEmitter {
 public:
  void emit(std::string_view event, const json& payload) override {
    // Events can come from the runtime's threads while the test thread reads, so both sides take
    // the lock.
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers can loop over it without the lock. The two filters below build on
    // this method and take no lock themselves, because the mutex is not recursive.
    return events_;
  }
  // The lifecycle payloads so far, in order.
  std::vector<json> lifecycle() const {
    std::vector<json> out;
    for (const Event& e : events()) {
      if (e.name == "mobile-preview:lifecycle") out.push_back(e.payload);
    }
    return out;
  }
  std::vector<std::string> lines(const std::string& stream) const {
    std::vector<std::string> out;
    for (const Event& e : events()) {
      // The stream is looked at only after the name matches, as lifecycle payloads have no such
      // key.
      if (e.name == "mobile-preview:log" && e.payload["stream"] == stream) {
        out.push_back(e.payload["line"]);
      }
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// The display stands in here: a window exists from its creation until a close request.
class RecordingWindows : public shell::WindowService {
 public:
  void raise(std::string label, Done done) override {
    std::lock_guard lock(mutex_);
    // Answers whether the window exists, which tells the command whether it still has to create
    // one. The callback runs under the lock here and in the methods below, so it must not call
    // back into this object.
    done(windows.contains(label));
  }
  void create(shell::NewWindow window, std::function<void(os::Result<void>)> done) override {
    std::lock_guard lock(mutex_);
    // Two records with different lives: created keeps each creation for good, so tests can count
    // them, while windows holds the ones that are open now.
    created.push_back(window);
    windows[window.label] = window;
    done({});
  }
  void request_close(std::string label, Done done) override {
    std::lock_guard lock(mutex_);
    // True only if the window was open. A second close request for the same label answers false.
    done(windows.erase(label) == 1);
  }

  std::mutex mutex_;
  std::map<std::string, shell::NewWindow> windows;
  std::vector<shell::NewWindow> created;
};

// Reads the process state from /proc. A missing file means the process is gone, and a zombie
// counts as dead too, since it has ended and only waits to be reaped.
bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (text.empty()) return false;
  // The command name stands in parentheses and may contain some itself, so the last one is the
  // reliable mark. In "42 (a) b) S 1" the state S sits two characters after it.
  const auto close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
}

// A GET on the stand-in's control server; the body, or empty on failure.
std::string http_get(std::uint16_t port, const std::string& target) {
  os::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  // The loop below reads until the connection closes. HTTP/1.0 without keep-alive lets the server
  // close it after the reply, so no length has to be parsed.
  const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (::write(fd.get(), request.data(), request.size()) < 0) return {};
  std::string response;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;) response.append(buffer, n);
  const auto body = response.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : response.substr(body + 4);
}

std::string hex(std::string_view bytes) {
  std::string out;
  // The cast matters for bytes above 0x7f: where char is signed, 0xff would be formatted as -1
  // instead of ff. In hex, escape codes, newlines and invalid bytes can travel in a URL.
  for (const char c : bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
  return out;
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // command reads it.
  std::ofstream(path) << text;
}

class MobilePreviewTest : public ::testing::Test {
 protected:
  MobilePreviewTest() {
    std::signal(SIGPIPE, SIG_IGN);  // as the program does
    (void)states_->manage(state_);
    register_mobile_preview_commands(router_, windows_);
    fs::create_directories(temp_.path() / "ws");
    // The commands answer with resolved paths. The workspace is resolved here as well, so that
    // tests can compare plain strings even if the temporary folder lies behind a link.
    workspace_ = fs::canonical(temp_.path() / "ws");
  }
  // Closing stops every session that is left, which frees the ports for later tests that expect to
  // begin at 19006. The router is still alive here, since members are destroyed after this body.
  ~MobilePreviewTest() override { (void)call("mobile_preview_close", json::object()); }

  Answer call(std::string name, json payload) {
    return testing::run_call(router_, std::move(name), std::move(payload));
  }

  // A project folder with an Expo dependency and, unless told otherwise, the stand-in launcher.
  fs::path project(const std::string& relative, bool with_launcher = true,
                   const json& behaviour = json::object()) {
    const fs::path folder = workspace_ / relative;
    write_file(folder / "package.json", R"({"dependencies":{"expo":"~52.0.0"}})");
    if (with_launcher) install_launcher(folder, behaviour);
    return folder;
  }

  static void install_launcher(const fs::path& folder, const json& behaviour = json::object()) {
    const fs::path bin = folder / "node_modules" / ".bin";
    fs::create_directories(bin);
    // Overwriting lets a test install the launcher again with another behaviour.
    fs::copy_file(KESTROVALE_EXPO_STANDIN, bin / "expo", fs::copy_options::overwrite_existing);
    // Sets the mode to 0755 whatever the source file had, since the launcher has to be executable.
    fs::permissions(bin / "expo", fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    // The behaviour lies beside the launcher and is written anew each time, so nothing from an
    // earlier install carries over.
    write_file(bin / "standin.json", behaviour.dump());
  }

  json args(const fs::path& folder) {
    return {{"workspacePath", workspace_.string()}, {"projectRoot", folder.string()}};
  }

  Answer start(const fs::path& folder, json extra = json::object()) {
    json payload = args(folder);
    payload.update(extra);
    return call("mobile_preview_start_expo", payload);
  }

  // How the stand-in of `folder` was started, once it listens.
  static json record(const fs::path& folder) {
    // The file stays after a server ends, and an old one satisfies the poll at once. A test that
    // starts the same project again must delete it first to see the new run.
    const fs::path file = folder / ".standin" / "record.json";
    EXPECT_TRUE(poll_until([&] { return fs::exists(file); })) << file;
    std::ifstream in(file);
    return json::parse(in);
  }

  // The port the stand-in of `folder` listens on.
  static std::uint16_t control_port(const fs::path& folder) {
    // Index 4 is the value after --port in the argument list: start, --web, --localhost, --port,
    // then the number.
    return static_cast<std::uint16_t>(std::stoi(record(folder)["args"][4].get<std::string>()));
  }

  static std::vector<std::string> start_args(std::uint16_t port) {
    return {"start", "--web", "--localhost", "--port", std::to_string(port)};
  }

  TempDir temp_;
  fs::path workspace_;
  std::shared_ptr<MobilePreviewState> state_ = std::make_shared<MobilePreviewState>();
  std::shared_ptr<shell::StateRegistry> states_ = std::make_shared<shell::StateRegistry>();
  std::shared_ptr<RecordingEmitter> events_ = std::make_shared<RecordingEmitter>();
  std::shared_ptr<RecordingWindows> windows_ = std::make_shared<RecordingWindows>();
  // Declared last because it is built from the members above. It is also destroyed first, while
  // they still exist.
  Router router_{states_, events_, shell::runtime::Runtime::shared().executor()};
};

TEST_F(MobilePreviewTest, StartRunsTheProjectLauncherOnTheFirstFreePortAndRefusesASecondStart) {
  const fs::path app = project("app");
  fs::create_symlink(app, workspace_ / "link");

  Answer started = start(app);

  ASSERT_TRUE(started.ok) << started.value;
  const auto pid = started.value["pid"].get<std::uint32_t>();
  // 19006 is the first port of the allowed range, so the test needs it to be free.
  EXPECT_EQ(started.value, json({{"projectRoot", app.string()}, {"port", 19006}, {"pid", pid}}));
  const json run = record(app);
  EXPECT_EQ(run["args"], json(start_args(19006)));
  EXPECT_EQ(run["cwd"], app.string());
  EXPECT_EQ(run["pid"], pid);
  const json announced = {
      {"projectRoot", app.string()}, {"phase", "started"}, {"port", 19006}, {"pid", pid}};
  EXPECT_EQ(events_->lifecycle(), std::vector<json>{announced});
  // A trailing slash and a symbolic link both lead to the same folder, so a project has to be
  // recognised by its resolved path, not by the text it was given as.
  for (const std::string& again : {app.string() + "/", (workspace_ / "link").string()}) {
    Answer refused = call("mobile_preview_start_expo",
                          {{"workspacePath", workspace_.string()}, {"projectRoot", again}});
    EXPECT_EQ(refused.value, "mobile preview is already running for this project") << again;
  }
  Answer second = start(project("other"));
  // The first server still holds 19006, so the search moves on by one.
  EXPECT_EQ(second.value["port"], 19007) << second.value;
}

TEST_F(MobilePreviewTest, OverlappingStartsOfOneProjectLeaveOneServer) {
  const fs::path app = project("app");
  // Each call blocks until its answer, so the overlap needs two threads.
  auto first = std::async(std::launch::async, [&] { return start(app); });
  auto second = std::async(std::launch::async, [&] { return start(app); });
  const Answer a = first.get();
  const Answer b = second.get();

  // Exactly one may succeed; which one is left open, so the checks below choose winner and loser
  // by the flag.
  EXPECT_NE(a.ok, b.ok) << a.value << b.value;
  EXPECT_EQ((a.ok ? b : a).value, "mobile preview is already running for this project");
  EXPECT_EQ(events_->lifecycle().size(), 1u);
  // The recorded process is the winner's, so the refused start did not run a launcher that
  // overwrote the record.
  EXPECT_EQ(record(app)["pid"], (a.ok ? a : b).value["pid"]);
}

TEST_F(MobilePreviewTest, RefusedStartsLeaveNoSessionEventOrProcess) {
  const fs::path app = project("app");
  const fs::path outside = temp_.path() / "outside";
  fs::create_directories(outside);
  // The link lies in the workspace and its target does not. A check of the path's text alone would
  // let it through.
  fs::create_symlink(outside, workspace_ / "escape");
  const fs::path bare = project("bare", false);
  install_launcher(temp_.path());  // above the workspace: never used

  // 3000 is far below the range and 19037 just one past its end. The two escapes differ in kind:
  // one goes through a link, the other through a parent folder step.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"workspacePath", workspace_.string()},
        {"projectRoot", app.string()},
        {"preferredPort", 3000}},
       "preferred port 3000 is outside the allowed expo range 19006-19036"},
      {{{"workspacePath", workspace_.string()},
        {"projectRoot", app.string()},
        {"preferredPort", 19037}},
       "preferred port 19037 is outside the allowed expo range 19006-19036"},
      {args(workspace_ / "escape"), "candidate path escapes workspace root"},
      {args(workspace_ / ".." / "outside"), "candidate path escapes workspace root"},
      {args(bare), "workspace-local expo binary was not found; run the project's install first"},
  };
  for (const auto& [payload, text] : cases) {
    Answer refused = call("mobile_preview_start_expo", payload);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, text);
  }
  Answer missing = start(workspace_ / "nope");
  // Only the beginning is fixed; what follows the colon is not pinned down here.
  EXPECT_THAT(missing.value.get<std::string>(),
              ::testing::StartsWith("candidate path not accessible: "));
  EXPECT_TRUE(events_->events().empty());
  // The launcher makes this folder when it runs, so its absence shows that no process was started.
  EXPECT_FALSE(fs::exists(app / ".standin"));
  EXPECT_FALSE(fs::exists(temp_.path() / ".standin"));
  EXPECT_EQ(call("mobile_preview_status", args(app)).value["running"], false);

  // A launcher in the workspace's own node_modules serves its projects.
  install_launcher(workspace_);
  EXPECT_TRUE(start(bare).ok);
  // The launcher is found in the workspace above the project, yet it must run in the project's own
  // folder.
  EXPECT_EQ(record(bare)["cwd"], bare.string());
}

TEST_F(MobilePreviewTest, StartFailsWhenEveryPortOfTheRangeIsTaken) {
  // Owns the sockets until the test ends. Closing one early would free its port and let the start
  // succeed.
  std::vector<os::UniqueFd> held;
  for (int port = 19006; port <= 19036; ++port) {
    os::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Earlier tests' closed connections may still hold the port.
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << port;
    // Listening matters. On Linux a port that is merely bound with SO_REUSEADDR can be bound again
    // by a socket that sets it too, while a listening one cannot.
    ASSERT_EQ(::listen(fd.get(), 1), 0);
    held.push_back(std::move(fd));
  }
  Answer refused = start(project("app"));
  EXPECT_EQ(refused.value, "no free TCP port in 19006-19036");
  EXPECT_TRUE(events_->events().empty());
}

TEST_F(MobilePreviewTest, TheServerGetsTheEnvironmentWithoutNodeOptionsOwnAndNpmSettings) {
  // The names mix upper and lower case to show which rules ignore it. They are set before the
  // start because the server's environment is built from this process's.
  for (const char* name : {"NODE_OPTIONS", "node_options", "KESTROVALE_TOKEN", "kestrovale_x",
                           "Npm_Config_Loglevel", "npm_config_registry", "FOO"}) {
    ::setenv(name, "v", 1);
  }
  const fs::path app = project("app");
  ASSERT_TRUE(start(app).ok);
  const json env = record(app)["env"];
  // The registry setting is passed on although the other npm setting is dropped, and FOO shows
  // that unrelated names are left alone. The default of an empty string turns a missing name into
  // a failed comparison.
  EXPECT_EQ(env.value("npm_config_registry", ""), "v");
  EXPECT_EQ(env.value("FOO", ""), "v");
  for (const char* gone : {"NODE_OPTIONS", "node_options", "KESTROVALE_TOKEN", "kestrovale_x",
                           "Npm_Config_Loglevel"}) {
    EXPECT_FALSE(env.contains(gone)) << gone;
  }
}

TEST_F(MobilePreviewTest, OutputLinesReachEveryWindowAndTheStatusUnchanged) {
  const fs::path app = project("app");
  ASSERT_TRUE(start(app).ok);
  record(app);
  const std::string red = "\x1b[31mred\x1b[0m";
  // Four lines come out of this: the coloured text with its escape codes, an empty line, a without
  // its carriage return, and b, which has no newline yet.
  http_get(control_port(app), "/print?stream=stdout&hex=" + hex(red + "\n\na\r\nb"));
  // Only the end of the stream completes the last line, so without this the poll below would see
  // three lines.
  http_get(control_port(app), "/close-stdout");

  ASSERT_TRUE(poll_until([&] { return events_->lines("stdout").size() == 4; }));
  EXPECT_EQ(events_->lines("stdout"), std::vector<std::string>({red, "", "a", "b"}));
  // Index 0 is the started event, so the first log line is at 1.
  const json first_log = events_->events()[1].payload;
  EXPECT_EQ(first_log, json({{"projectRoot", app.string()}, {"stream", "stdout"}, {"line", red}}));
  Answer status = call("mobile_preview_status", args(app));
  EXPECT_EQ(status.value["running"], true);
  EXPECT_EQ(status.value["port"], control_port(app));
  // The status carries the same four lines, so a window opened later can still show them.
  EXPECT_EQ(status.value["recentLogLines"], json({red, "", "a", "b"}));
}

TEST_F(MobilePreviewTest, ABadLineEndsItsStreamWithOneWarningWhileThePipeIsStillDrained) {
  CapturedLog log;
  const fs::path app = project("app");
  ASSERT_TRUE(start(app).ok);
  record(app);
  // The first line is valid and must arrive. The byte 0xff cannot occur in UTF-8 and ends the
  // reading of lines on this stream.
  http_get(control_port(app), "/print?stream=stderr&hex=" + hex("before\n\xff\n"));
  // The whole mebibyte must be read for the stand-in to answer.
  EXPECT_EQ(http_get(control_port(app), "/flood?stream=stderr&bytes=1048576"), "ok");
  // The other stream must still work after the bad line. Its one line also tells the test when to
  // look at the results.
  http_get(control_port(app), "/print?stream=stdout&hex=" + hex("still here\n"));

  ASSERT_TRUE(poll_until([&] { return events_->lines("stdout").size() == 1; }));
  // Nothing after the valid line is passed on, neither the bad line nor the flood.
  EXPECT_EQ(events_->lines("stderr"), std::vector<std::string>({"before"}));
  std::vector<json> warnings;
  for (const json& e : log.events()) {
    if (e["level"] == "WARN") warnings.push_back(e);
  }
  // One warning for the stream, however much unread text follows the bad byte.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0]["target"], "mobile_preview");
  EXPECT_EQ(warnings[0]["fields"]["message"], "log pump read error");
  EXPECT_EQ(warnings[0]["fields"]["stream"], "stderr");
  EXPECT_TRUE(warnings[0]["fields"].contains("err"));
}

TEST_F(MobilePreviewTest, AServerThatExitsIsReportedAndItsProjectCanStartAgain) {
  const fs::path app = project("app");
  Answer started = start(app);
  ASSERT_TRUE(started.ok);
  record(app);
  http_get(control_port(app), "/exit?code=1");

  // The exit is noticed in the background, so the second lifecycle event is awaited. The first is
  // the start.
  ASSERT_TRUE(poll_until([&] { return events_->lifecycle().size() == 2; }));
  EXPECT_EQ(events_->lifecycle()[1], json({{"projectRoot", app.string()},
                                           {"phase", "exited"},
                                           {"port", started.value["port"]},
                                           {"pid", started.value["pid"]},
                                           {"exitCode", 1}}));
  // No stop was sent in between: the exit alone has to clear the session, or this would be refused
  // as already running.
  EXPECT_TRUE(start(app).ok);
}

TEST_F(MobilePreviewTest, RecentLinesKeepTheLatestFourThousandWithinAMillionBytes) {
  RecentLogRing ring;
  // Pushes 0 to 4000, which is 4001 lines. The oldest has to go, so the ring begins with 1.
  for (int i = 0; i < 4001; ++i) push_recent_log_line(ring, std::to_string(i));
  EXPECT_EQ(ring.lines.size(), 4000u);
  EXPECT_EQ(ring.lines.front(), "1");
  EXPECT_EQ(ring.lines.back(), "4000");

  // This line leaves room for at most 10 bytes of older text, so nearly all the earlier lines have
  // to give way although their number is within bounds.
  push_recent_log_line(ring, std::string(999990, 'x'));
  EXPECT_LE(ring.total_bytes, 1000000u);
  EXPECT_EQ(ring.lines.back().size(), 999990u);
  // Too long to fit even alone. It must be dropped along with the rest, and the byte count has to
  // return to exactly zero.
  push_recent_log_line(ring, std::string(1000001, 'y'));
  EXPECT_TRUE(ring.lines.empty());
  EXPECT_EQ(ring.total_bytes, 0u);
}

TEST_F(MobilePreviewTest, StatusOfAProjectThatNeverStartedAndOfAFolderOutside) {
  const fs::path app = project("app");
  Answer status = call("mobile_preview_status", args(workspace_ / "app" / "."));
  // The answer names the resolved folder, without the trailing dot. Port and pid are absent, not
  // null, when nothing runs.
  EXPECT_EQ(status.text,
            R"({"projectRoot":")" + app.string() + R"(","running":false,"recentLogLines":[]})");
  Answer outside = call("mobile_preview_status", args(temp_.path()));
  EXPECT_EQ(outside.value, "candidate path escapes workspace root");
}

TEST_F(MobilePreviewTest, StopEndsTheServerWithItsGrandchildAndASecondStopDoesNothing) {
  const fs::path app = project("app");
  Answer started = start(app);
  ASSERT_TRUE(started.ok);
  record(app);
  const pid_t grandchild = std::stoi(http_get(control_port(app), "/fork"));
  const auto pid = started.value["pid"].get<pid_t>();
  ASSERT_TRUE(process_alive(grandchild));

  // Both stops must give this same answer. The log lines are empty because the session is gone.
  const json stopped = {
      {"projectRoot", app.string()}, {"running", false}, {"recentLogLines", json::array()}};
  EXPECT_EQ(call("mobile_preview_stop_expo", args(app)).value, stopped);
  // Ending the launcher alone would leave the grandchild running, so both are checked.
  EXPECT_TRUE(poll_until([&] { return !process_alive(pid) && !process_alive(grandchild); }));
  const std::vector<json> phases = events_->lifecycle();
  const json expected = {{"projectRoot", app.string()},
                         {"phase", "stopped"},
                         {"port", started.value["port"]},
                         {"pid", pid}};
  // The exit event may or may not have arrived by now, so the list is searched instead of compared
  // whole.
  EXPECT_THAT(phases, ::testing::Contains(expected));
  // The exit watcher reports the ended server on its own, shortly after the stop has answered.
  EXPECT_TRUE(poll_until([&] {
    const std::vector<json> now = events_->lifecycle();
    return std::ranges::any_of(now, [](const json& event) { return event["phase"] == "exited"; });
  }));

  // Counted only after the exit event has been seen. Taken earlier, that late event could change
  // the number and look like the work of the second stop.
  const std::size_t before = events_->lifecycle().size();
  EXPECT_EQ(call("mobile_preview_stop_expo", args(app)).value, stopped);
  EXPECT_EQ(events_->lifecycle().size(), before);
}

TEST_F(MobilePreviewTest, RestartAnnouncesTheOldServerAndClearCacheAddsTheClearFlag) {
  const fs::path app = project("app");
  Answer first = start(app);
  ASSERT_TRUE(first.ok);
  record(app);
  // Removes the first run's record, so that the next read waits for the new server.
  fs::remove(app / ".standin" / "record.json");

  Answer restarted = call("mobile_preview_restart", args(app));
  ASSERT_TRUE(restarted.ok) << restarted.value;
  EXPECT_NE(restarted.value["pid"], first.value["pid"]);
  // The port is taken from the answer, because the test does not fix which one the new server
  // gets.
  EXPECT_EQ(record(app)["args"], json(start_args(restarted.value["port"])));
  std::vector<std::string> phases;
  for (const json& e : events_->lifecycle()) {
    // Exit events come from the watcher at their own time, so their place in the order is not
    // checked.
    if (e["phase"] != "exited") phases.push_back(e["phase"]);
  }
  EXPECT_EQ(phases, std::vector<std::string>({"started", "restarting", "started"}));
  for (const json& e : events_->lifecycle()) {
    // This event describes the server being replaced, so it must carry the old pid and port and
    // not the new ones.
    if (e["phase"] == "restarting") {
      EXPECT_EQ(e["pid"], first.value["pid"]);
      EXPECT_EQ(e["port"], first.value["port"]);
    }
  }

  fs::remove(app / ".standin" / "record.json");
  Answer cleared = call("mobile_preview_clear_cache", args(app));
  ASSERT_TRUE(cleared.ok) << cleared.value;
  json expected_args = start_args(cleared.value["port"]);
  // Clearing the cache is a restart with one more argument, placed after the usual ones.
  expected_args.push_back("--clear");
  EXPECT_EQ(record(app)["args"], expected_args);
}

TEST_F(MobilePreviewTest, ReloadTypesTheKeyAndReportsSoftFailures) {
  const fs::path app = project("app");
  // With no session there is nothing to type into. The call still succeeds and gives the reason in
  // its answer.
  EXPECT_EQ(call("mobile_preview_reload", args(app)).value,
            json({{"attempted", false},
                  {"viaStdin", false},
                  {"softFailureReason", "no active preview session"}}));
  ASSERT_TRUE(start(app).ok);
  record(app);

  EXPECT_EQ(call("mobile_preview_reload", args(app)).value,
            json({{"attempted", true}, {"viaStdin", true}}));
  const fs::path typed = app / ".standin" / "stdin.log";
  // The file may exist before both bytes are in it, so the poll waits for the size as well.
  ASSERT_TRUE(poll_until([&] { return fs::exists(typed) && fs::file_size(typed) == 2; }));
  std::ifstream in(typed);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "r\n");

  // With the reading end closed, the next write fails with a broken pipe, which is error 32 on
  // Linux. SIGPIPE is ignored in the constructor; otherwise that write would end the test process.
  http_get(control_port(app), "/close-stdin");
  EXPECT_EQ(call("mobile_preview_reload", args(app)).value,
            json({{"attempted", true},
                  {"viaStdin", false},
                  {"softFailureReason", "stdin write failed: Broken pipe (os error 32)"}}));
  // After the failed write the input is given up, so this reload makes no attempt and gives a
  // different reason.
  EXPECT_EQ(call("mobile_preview_reload", args(app)).value,
            json({{"attempted", false},
                  {"viaStdin", false},
                  {"softFailureReason", "stdin not available; relying on Metro file watcher"}}));
  // A failed reload is soft: the session stays as it was.
  EXPECT_EQ(call("mobile_preview_status", args(app)).value["running"], true);
}

TEST_F(MobilePreviewTest, OpenAddressesThePageAndRaisesAnOpenWindow) {
  // The space in the name puts the encoding of the address to the test. No server is started,
  // since the window only needs a port number to put in its address.
  const fs::path app = project("my app");
  Answer opened = call("mobile_preview_open", {{"workspacePath", workspace_.string()},
                                               {"projectRoot", app.string()},
                                               {"port", 19006},
                                               {"devicePreset", "pixel-8"}});
  EXPECT_EQ(opened.value, json({{"windowLabel", "mobile-preview"}, {"alreadyOpen", false}}));
  ASSERT_EQ(windows_->created.size(), 1u);
  const shell::NewWindow& w = windows_->created[0];
  // Repeats the expected encoding by hand: /ws/my app becomes %2Fws%2Fmy+app. Other characters are
  // copied, so the temporary path must hold none that need escaping.
  const std::string encoded_root = [&] {
    std::string s = app.string();
    std::string out;
    for (char c : s)
      out += c == '/' ? std::string("%2F") : c == ' ' ? std::string("+") : std::string(1, c);
    return out;
  }();
  EXPECT_THAT(w.url, ::testing::StartsWith("mobile-preview?workspacePath=%2F"));
  EXPECT_THAT(w.url, ::testing::HasSubstr("&projectRoot=" + encoded_root + "&"));
  EXPECT_THAT(w.url, ::testing::EndsWith("port=19006&device=pixel-8"));
  EXPECT_EQ(w.title, "Mobile preview");
  // Width and height come first, then the smallest and the largest size of the window.
  EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height, w.max_width, w.max_height),
            std::make_tuple(380, 780, 320, 640, 500, 1024));
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.resizable);

  Answer again = call("mobile_preview_open", args(app));
  EXPECT_EQ(again.value, json({{"windowLabel", "mobile-preview"}, {"alreadyOpen", true}}));
  // The second open raised the existing window, so nothing was created.
  EXPECT_EQ(windows_->created.size(), 1u);
  // The workspace check applies even while a window is open and could simply be raised.
  EXPECT_EQ(call("mobile_preview_open", args(temp_.path())).value,
            "candidate path escapes workspace root");
}

TEST_F(MobilePreviewTest, OpenDropsAnInvalidPresetAndAnAbsentPort) {
  const fs::path app = project("app");
  // Refused in turn: an empty name, a space, a dot, a letter outside ASCII, 65 characters, and
  // null. A bad preset is dropped from the address and does not fail the call.
  for (const json& preset : {json(""), json("pixel 8"), json("pixel.8"), json("pïxel"),
                             json(std::string(65, 'p')), json(nullptr)}) {
    json payload = args(app);
    payload["devicePreset"] = preset;
    ASSERT_TRUE(call("mobile_preview_open", payload).ok);
    ASSERT_FALSE(windows_->created.empty());
    EXPECT_THAT(windows_->created.back().url, ::testing::Not(::testing::HasSubstr("device=")));
    EXPECT_THAT(windows_->created.back().url, ::testing::Not(::testing::HasSubstr("port=")));
    // Closes the window before the next round. Left open, it would only be raised, and the checks
    // would read the address of the round before.
    EXPECT_EQ(call("mobile_preview_close", json::object()).value, true);
  }
}

TEST_F(MobilePreviewTest, StopAllEndsEveryServerWithItsGrandchildren) {
  const fs::path app = project("app");
  Answer started = start(app);
  ASSERT_TRUE(started.ok);
  record(app);
  const pid_t grandchild = std::stoi(http_get(control_port(app), "/fork"));
  const auto pid = started.value["pid"].get<pid_t>();
  // Called directly and not through the router, as no command is involved. It has to end whole
  // process trees, so the grandchild is watched as well.
  testing::run_awaitable(stop_all_expo_sessions(*state_));
  EXPECT_TRUE(poll_until([&] { return !process_alive(pid) && !process_alive(grandchild); }));
  EXPECT_EQ(call("mobile_preview_status", args(app)).value["running"], false);
}

TEST_F(MobilePreviewTest, CloseStopsEveryServerAndClosesTheWindow) {
  const fs::path one = project("one");
  const fs::path two = project("two");
  Answer a = start(one);
  Answer b = start(two);
  ASSERT_TRUE(a.ok && b.ok) << a.value << b.value;
  // Started back to back: the second must not be offered the port the first is about to take.
  EXPECT_NE(a.value["port"], b.value["port"]);
  // Waits for both servers to listen, so that the close meets two that are fully started.
  record(one);
  record(two);
  ASSERT_TRUE(call("mobile_preview_open", args(one)).ok);

  EXPECT_EQ(call("mobile_preview_close", json::object()).value, true);
  std::vector<json> stopped;
  for (const json& e : events_->lifecycle()) {
    if (e["phase"] == "stopped") stopped.push_back(e);
  }
  // The sessions may be stopped in either order, so the events are matched without regard to it.
  EXPECT_THAT(stopped, ::testing::UnorderedElementsAre(json({{"projectRoot", one.string()},
                                                             {"phase", "stopped"},
                                                             {"port", a.value["port"]},
                                                             {"pid", a.value["pid"]}}),
                                                       json({{"projectRoot", two.string()},
                                                             {"phase", "stopped"},
                                                             {"port", b.value["port"]},
                                                             {"pid", b.value["pid"]}})));
  EXPECT_TRUE(windows_->windows.empty());
  // With the window gone the answer is false, although the call itself is still valid.
  EXPECT_EQ(call("mobile_preview_close", json::object()).value, false);
  EXPECT_EQ(call("mobile_preview_status", args(one)).value["running"], false);
}

// The setup check.

TEST_F(MobilePreviewTest, SetupFindsTheWorkspaceProjectAndProbesNodeWithoutALauncher) {
  write_file(workspace_ / "package.json", R"({"name":"shop","dependencies":{"expo":"~52.0.0"}})");
  project("nested");  // below a candidate: never searched

  Answer setup = call("mobile_preview_check_setup", {{"workspacePath", workspace_.string()}});

  ASSERT_TRUE(setup.ok) << setup.value;
  const json& s = setup.value;
  // Iterating keeps the order of the answer, so the comparison below checks the order of the keys
  // as well as their presence.
  std::vector<std::string> keys;
  for (const auto& [key, value] : s.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"workspaceRoot", "node", "npx", "expoCli", "candidates",
                                            "selected"}));
  EXPECT_EQ(s["workspaceRoot"], workspace_.string());
  EXPECT_EQ(s["selected"], workspace_.string());
  // The nested project is absent: once a folder is a candidate, its subfolders are not looked at.
  EXPECT_EQ(s["candidates"], json::array({{{"root", workspace_.string()},
                                           {"packageName", "shop"},
                                           {"hasExpo", true},
                                           {"hasExpoRouter", false},
                                           {"hasReactNativeWeb", false},
                                           {"hasNodeModules", false},
                                           {"hasLockfile", false}}}));
  // A missing launcher is reported within the answer, and node is still probed.
  EXPECT_EQ(s["expoCli"],
            json({{"available", false}, {"error", "workspace-local expo binary was not found"}}));
  EXPECT_EQ(s["node"]["available"], true);
  // The test expects a Node of major version 20 to be found.
  EXPECT_THAT(s["node"]["version"].get<std::string>(), ::testing::StartsWith("v20"));
  // npx may be slow to answer on a loaded machine; either way it is reported.
  EXPECT_TRUE(s["npx"].contains("version") || s["npx"].contains("error")) << s["npx"];
}

TEST_F(MobilePreviewTest, SetupSearchesFourLevelsSortsByteWiseAndProbesTheLauncher) {
  project("App", true, {{"version", "52.0.7"}});
  project("app");
  project("a/b/c/deep");        // depth 4: found
  project("a/b/c/d/too-deep");  // depth 5: not
  project("node_modules/hidden");
  project(".cache/hidden");
  // A peer dependency on react-native is enough to make this a candidate. The dependencies are an
  // array instead of an object, so the expo in it does not count, and with no name the package
  // name is null.
  write_file(workspace_ / "rn" / "package.json",
             R"({"peerDependencies":{"react-native":"*"},"dependencies":["expo"]})");
  write_file(workspace_ / "rn" / "yarn.lock" / "x", "");  // a folder is no lock file

  const json s = call("mobile_preview_check_setup", {{"workspacePath", workspace_.string()}}).value;

  std::vector<std::string> roots;
  for (const json& c : s["candidates"]) roots.push_back(c["root"]);
  // Byte order puts App before app because A is 0x41 and a is 0x61. The deep path comes before app
  // because a slash (0x2f) is below p (0x70).
  EXPECT_EQ(roots, std::vector<std::string>(
                       {(workspace_ / "App").string(), (workspace_ / "a/b/c/deep").string(),
                        (workspace_ / "app").string(), (workspace_ / "rn").string()}));
  // The first candidate in that order is selected, and it is its launcher whose version is
  // reported.
  EXPECT_EQ(s["selected"], (workspace_ / "App").string());
  EXPECT_EQ(s["expoCli"], json({{"available", true}, {"version", "52.0.7"}}));
  const json& rn = s["candidates"][3];
  EXPECT_EQ(rn["hasExpo"], false);
  EXPECT_EQ(rn["hasLockfile"], false);
  EXPECT_EQ(rn["packageName"], nullptr);
  EXPECT_EQ(s["candidates"][0]["hasNodeModules"], true);
}

TEST_F(MobilePreviewTest, SetupOfAnEmptyOrMissingWorkspace) {
  const json s = call("mobile_preview_check_setup", {{"workspacePath", workspace_.string()}}).value;
  // An empty workspace is a normal result with nothing selected; a missing one fails the whole
  // call.
  EXPECT_EQ(s["candidates"], json::array());
  EXPECT_EQ(s["selected"], nullptr);
  EXPECT_EQ(s["expoCli"],
            json({{"available", false}, {"error", "no Expo project candidate found"}}));

  Answer missing =
      call("mobile_preview_check_setup", {{"workspacePath", (workspace_ / "gone").string()}});
  EXPECT_FALSE(missing.ok);
  EXPECT_THAT(missing.value.get<std::string>(),
              ::testing::StartsWith("workspace path is not accessible: "));
}

TEST_F(MobilePreviewTest, SetupReportsALauncherThatFailsOrHangs) {
  const fs::path app = project("app", true, {{"versionExit", 1}});
  const std::string launcher = (app / "node_modules" / ".bin" / "expo").string();
  json s = call("mobile_preview_check_setup", {{"workspacePath", workspace_.string()}}).value;
  // The launcher exists but fails, so the error names its path and exit code, unlike the message
  // for a missing one.
  EXPECT_EQ(s["expoCli"],
            json({{"available", false}, {"error", launcher + " exited with status exit code: 1"}}));

  // Installs the launcher again in the same place. The old exit setting is gone, and the version
  // probe now hangs.
  install_launcher(app, {{"hangOnVersion", true}});
  s = call("mobile_preview_check_setup", {{"workspacePath", workspace_.string()}}).value;
  EXPECT_EQ(s["expoCli"],
            json({{"available", false}, {"error", launcher + " version probe timed out"}}));
  std::ifstream pid_file(app / "node_modules" / ".bin" / "version-probe.pid");
  pid_t probe = 0;
  pid_file >> probe;
  // Needed for the next check to mean anything: if the file were missing, the pid would be 0,
  // which has no /proc entry and would count as dead.
  ASSERT_GT(probe, 0);
  // A probe that timed out must also be ended, not just abandoned.
  EXPECT_TRUE(poll_until([&] { return !process_alive(probe); }));
}

}  // namespace
}  // namespace kestrovale::app::commands::mobile_preview
