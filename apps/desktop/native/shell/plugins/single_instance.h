// The single-instance plug-in ("single-instance"): one running instance per user. The first
// instance holds a lock file (flock) and listens on a Unix socket, both in a private folder under
// $XDG_RUNTIME_DIR; a later launch finds the lock held, hands its current folder and arguments to
// the socket, waits until the first instance has handled them, and exits with status 0 before any
// window opens. The first instance hears only peers of its own user (SO_PEERCRED); on a hand-over
// it applies the deep-link rule, then calls the application's callback, on the main thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/known_folders.h"
#include "os/result.h"
#include "os/unique_fd.h"
#include "shell/plugin.h"

namespace kestrovale::shell {

class DeepLinks;

// A hand-over message is at most this long, its closing NUL byte included.
inline constexpr std::size_t kHandOverLimit = 64 * 1024;

struct HandOver {
  std::string folder;
  std::vector<std::string> args;  // program path first
  friend bool operator==(const HandOver&, const HandOver&) = default;
};

// "folder|arg|arg…" followed by one NUL byte.
std::string hand_over_payload(const HandOver& hand_over);
// Splits a payload (without its NUL) at every "|": the folder, then the arguments. An argument
// that holds "|" therefore arrives as two.
HandOver split_hand_over(std::string_view payload);

// The private folder of the lock and socket: $XDG_RUNTIME_DIR/IDENTIFIER when that variable holds
// an absolute path, else TMPDIR/IDENTIFIER-UID. Created with mode 0700; an existing one must be a
// folder of this user (it is then set to 0700). Blocks on the file system.
os::Result<std::filesystem::path> instance_folder(std::string_view identifier,
                                                  const os::FolderEnv& env = {});

// Sends `payload` to the receiver at `socket_path` and waits up to `wait` for its answer. NotFound
// when no receiver listens there; Denied when it closed without handling the message (or belongs
// to another user); Io for other failures, a timeout included. Blocks.
os::Result<void> send_hand_over(const std::filesystem::path& socket_path, std::string_view payload,
                                std::chrono::milliseconds wait);

// The first instance's end of the hand-over: listens at creation and serves on a thread of its own
// once started. A peer of another user, a message over kHandOverLimit or without its NUL byte, or
// one not sent within the read time-out is dropped unanswered.
class HandOverReceiver {
 public:
  // Calls `ack` once the hand-over is handled; the sender then exits.
  using Handler = std::function<void(HandOver hand_over, std::function<void()> ack)>;

  // Replaces a stale socket file. `peer_uid`: the user a peer must be; empty: this process's.
  static os::Result<std::unique_ptr<HandOverReceiver>> listen(
      const std::filesystem::path& socket_path, std::optional<uid_t> peer_uid = std::nullopt);
  ~HandOverReceiver();
  HandOverReceiver(const HandOverReceiver&) = delete;
  HandOverReceiver& operator=(const HandOverReceiver&) = delete;

  // Serves connections until destroyed. Once.
  void start(Handler handler);

 private:
  HandOverReceiver(os::UniqueFd listener, os::UniqueFd wake, uid_t peer_uid);
  void serve();
  void serve_one(os::UniqueFd connection);

  struct Thread;
  os::UniqueFd listener_;
  os::UniqueFd wake_;
  uid_t peer_uid_;
  Handler handler_;
  std::unique_ptr<Thread> thread_;
};

// Called in the first instance, on the main thread, with a later launch's arguments (program path
// first) and its current folder.
using SecondInstanceCallback = std::function<void(
    PluginHost& host, const std::vector<std::string>& args, const std::string& folder)>;

struct SingleInstanceOptions {
  HandOver self;  // this process's current folder and argument list
  SecondInstanceCallback on_second_instance;
  std::shared_ptr<DeepLinks> deep_links;  // the deep-link rule runs first; may be null
  os::FolderEnv folder_env = {};
  // Ends a process that has handed over. Empty: flushes the output streams and exits with 0.
  std::function<void()> exit_after_hand_over = {};
  std::optional<uid_t> peer_uid = {};  // see HandOverReceiver::listen
  std::chrono::milliseconds wait = std::chrono::seconds(30);
};

// Initialising never fails: without a usable folder, lock or socket the program runs as an
// instance of its own, with a warning in the log.
std::unique_ptr<Plugin> make_single_instance_plugin(SingleInstanceOptions options);

}  // namespace kestrovale::shell
