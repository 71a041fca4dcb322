#include "shell/plugins/single_instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "os/os_error.h"
#include "shell/log_facade.h"
#include "shell/plugin_host.h"
#include "shell/plugins/deep_link_plugin.h"

namespace kestrovale::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPluginName = "single-instance";
constexpr std::string_view kLogTarget = "single_instance";
constexpr std::string_view kLockName = "single-instance.lock";
constexpr std::string_view kSocketName = "single-instance.sock";
constexpr std::string_view kRuntimeDirVariable = "XDG_RUNTIME_DIR";
constexpr std::string_view kNotPrivate = "{} is not a folder of this user";
constexpr std::string_view kPathTooLong = "the socket path {} is too long";
constexpr std::string_view kNoReceiver = "no running instance listens at {}";
constexpr std::string_view kOtherUser = "the receiver at {} belongs to another user";
constexpr std::string_view kRefused = "the running instance did not take the hand-over";
constexpr std::string_view kTimedOut = "the running instance did not answer the hand-over in time";
constexpr std::string_view kTooLong = "the hand-over is longer than {} bytes";
constexpr std::string_view kDropped = "dropped a hand-over: {}";
constexpr std::string_view kNoSingleInstance = "running without single-instance: {}";
constexpr std::string_view kHandedOver = "handed the launch over to the running instance";
constexpr std::string_view kHandOverFailed = "the hand-over to the running instance failed: {}";
// A peer that connects but sends nothing must not hold up later launches for long.
constexpr std::chrono::seconds kReadTimeout{5};
constexpr char kAck = 1;
constexpr int kBacklog = 16;

void warn(std::string_view text) { log::record(log::Level::Warn, kLogTarget, text); }

os::Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) {
    return os::Error::invalid(fmt::format(fmt::runtime(kPathTooLong), text));
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

os::Result<uid_t> peer_uid_of(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return os::os_error(errno);
  }
  return credentials.uid;
}

void set_timeouts(int fd, std::chrono::milliseconds wait) {
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(wait.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// send() rather than write(): a peer that went away fails the call instead of raising SIGPIPE.
os::Result<void> send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return os::os_error(errno);
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

// The message up to its NUL byte; none when the peer sent too much, too little or too slowly.
std::optional<std::string> read_message(int fd) {
  std::string message;
  char chunk[4096];
  while (message.size() < kHandOverLimit) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    message.append(chunk, static_cast<std::size_t>(got));
    const auto end = message.find('\0');
    if (end != std::string::npos) {
      if (end >= kHandOverLimit) return std::nullopt;
      message.resize(end);
      return message;
    }
  }
  return std::nullopt;
}

// Open with O_CLOEXEC, so that programs we start never inherit (and keep) the lock.
os::Result<std::optional<os::UniqueFd>> try_lock(const fs::path& path) {
  os::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return os::os_error(errno);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<os::UniqueFd>();
    return os::os_error(errno);
  }
  return std::optional<os::UniqueFd>(std::move(fd));
}

}  // namespace

std::string hand_over_payload(const HandOver& hand_over) {
  std::string payload = hand_over.folder;
  for (const std::string& arg : hand_over.args) {
    payload += '|';
    payload += arg;
  }
  payload += '\0';
  return payload;
}

HandOver split_hand_over(std::string_view payload) {
  HandOver out;
  std::size_t bar = payload.find('|');
  out.folder = std::string(payload.substr(0, bar));
  while (bar != std::string_view::npos) {
    const std::size_t start = bar + 1;
    bar = payload.find('|', start);
    out.args.emplace_back(payload.substr(start, bar == std::string_view::npos ? bar : bar - start));
  }
  return out;
}

os::Result<fs::path> instance_folder(std::string_view identifier, const os::FolderEnv& env) {
  const char* runtime_dir =
      env.getenv ? env.getenv(kRuntimeDirVariable.data()) : std::getenv(kRuntimeDirVariable.data());
  fs::path folder;
  if (runtime_dir != nullptr && fs::path(runtime_dir).is_absolute()) {
    folder = fs::path(runtime_dir) / identifier;
  } else {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    folder = (ec ? fs::path("/tmp") : temp) / fmt::format("{}-{}", identifier, ::geteuid());
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return os::os_error(errno);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return os::os_error(errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return os::Error{os::ErrorKind::Denied, 0,
                     fmt::format(fmt::runtime(kNotPrivate), folder.string())};
  }
  if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return os::os_error(errno);
  return folder;
}

os::Result<void> send_hand_over(const fs::path& socket_path, std::string_view payload,
                                std::chrono::milliseconds wait) {
  if (payload.size() > kHandOverLimit) {
    return os::Error::invalid(fmt::format(fmt::runtime(kTooLong), kHandOverLimit));
  }
  auto address = socket_address(socket_path);
  if (!address.has_value()) return std::move(address).error();
  os::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return os::os_error(errno);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) {
      return os::Error::not_found(fmt::format(fmt::runtime(kNoReceiver), socket_path.string()));
    }
    return os::os_error(errno);
  }
  auto owner = peer_uid_of(fd.get());
  if (!owner.has_value()) return std::move(owner).error();
  if (*owner != ::geteuid()) {
    return os::Error{os::ErrorKind::Denied, 0,
                     fmt::format(fmt::runtime(kOtherUser), socket_path.string())};
  }
  set_timeouts(fd.get(), wait);
  auto sent = send_all(fd.get(), payload);
  if (!sent.has_value() && sent.error().os_errno != EPIPE) return sent;
  char answer = 0;
  ssize_t got;
  do {
    got = ::recv(fd.get(), &answer, 1, 0);
  } while (got < 0 && errno == EINTR);
  if (got == 1 && answer == kAck) return {};
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return os::Error::io(std::string(kTimedOut));
  }
  return os::Error{os::ErrorKind::Denied, 0, std::string(kRefused)};
}

struct HandOverReceiver::Thread {
  std::thread thread;
};

HandOverReceiver::HandOverReceiver(os::UniqueFd listener, os::UniqueFd wake, uid_t peer_uid)
    : listener_(std::move(listener)), wake_(std::move(wake)), peer_uid_(peer_uid) {}

HandOverReceiver::~HandOverReceiver() {
  if (thread_ == nullptr) return;
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
  thread_->thread.join();
}

os::Result<std::unique_ptr<HandOverReceiver>> HandOverReceiver::listen(
    const fs::path& socket_path, std::optional<uid_t> peer_uid) {
  auto address = socket_address(socket_path);
  if (!address.has_value()) return std::move(address).error();
  os::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return os::os_error(errno);
  // The lock is ours, so a socket file left there belongs to an instance that has ended.
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) return os::os_error(errno);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(fd.get(), kBacklog) != 0) {
    return os::os_error(errno);
  }
  os::UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
  if (!wake.valid()) return os::os_error(errno);
  return std::unique_ptr<HandOverReceiver>(
      new HandOverReceiver(std::move(fd), std::move(wake), peer_uid.value_or(::geteuid())));
}

void HandOverReceiver::start(Handler handler) {
  if (thread_ != nullptr) return;
  handler_ = std::move(handler);
  thread_ = std::make_unique<Thread>();
  thread_->thread = std::thread([this] { serve(); });
}

void HandOverReceiver::serve() {
  for (;;) {
    pollfd waits[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      warn(fmt::format(fmt::runtime(kDropped), os::os_error_text(errno)));
      return;
    }
    if (waits[1].revents != 0) return;
    os::UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.valid()) serve_one(std::move(connection));
  }
}

void HandOverReceiver::serve_one(os::UniqueFd connection) {
  auto uid = peer_uid_of(connection.get());
  if (!uid.has_value() || *uid != peer_uid_) {
    warn(fmt::format(fmt::runtime(kDropped), "the peer is another user"));
    return;
  }
  set_timeouts(connection.get(), kReadTimeout);
  auto message = read_message(connection.get());
  if (!message.has_value()) {
    warn(fmt::format(fmt::runtime(kDropped), "the message was incomplete or too long"));
    return;
  }
  auto shared = std::make_shared<os::UniqueFd>(std::move(connection));
  handler_(split_hand_over(*message), [shared] {
    (void)send_all(shared->get(), std::string_view(&kAck, 1));
    shared->reset();
  });
}

namespace {

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SingleInstanceOptions options) : options_(std::move(options)) {
    if (!options_.exit_after_hand_over) {
      options_.exit_after_hand_over = [] {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
      };
    }
  }

  std::string_view name() const override { return kPluginName; }

  os::Result<void> initialize(const AppContext& context) override {
    auto folder = instance_folder(context.config.identifier, options_.folder_env);
    if (!folder.has_value()) return run_alone(folder.error());
    auto lock = try_lock(*folder / kLockName);
    if (!lock.has_value()) return run_alone(lock.error());
    if (lock->has_value()) {
      lock_ = std::move(**lock);
      auto receiver = HandOverReceiver::listen(*folder / kSocketName, options_.peer_uid);
      if (!receiver.has_value()) return run_alone(receiver.error());
      receiver_ = std::move(receiver).value();
      return {};
    }
    auto sent =
        send_hand_over(*folder / kSocketName, hand_over_payload(options_.self), options_.wait);
    // Without a receiver there is nobody to hand over to: this process goes on as an instance.
    if (!sent.has_value() && sent.error().kind == os::ErrorKind::NotFound) {
      return run_alone(sent.error());
    }
    if (sent.has_value()) {
      log::record(log::Level::Info, kLogTarget, kHandedOver);
    } else {
      warn(fmt::format(fmt::runtime(kHandOverFailed), sent.error().text));
    }
    options_.exit_after_hand_over();
    return {};
  }

  void attach(PluginHost& host) override {
    if (receiver_ == nullptr) return;
    receiver_->start([this, host = &host](HandOver hand_over, std::function<void()> ack) {
      host->post_to_main([this, host, hand_over = std::move(hand_over), ack = std::move(ack)] {
        if (options_.deep_links != nullptr) options_.deep_links->handle_arguments(hand_over.args);
        if (options_.on_second_instance) {
          options_.on_second_instance(*host, hand_over.args, hand_over.folder);
        }
        ack();
      });
    });
  }

 private:
  static os::Result<void> run_alone(const os::Error& why) {
    warn(fmt::format(fmt::runtime(kNoSingleInstance), why.text));
    return {};
  }

  SingleInstanceOptions options_;
  os::UniqueFd lock_;
  std::unique_ptr<HandOverReceiver> receiver_;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(SingleInstanceOptions options) {
  return std::make_unique<SingleInstancePlugin>(std::move(options));
}

}  // namespace kestrovale::shell
