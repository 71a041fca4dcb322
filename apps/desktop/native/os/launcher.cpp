#include "os/launcher.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "os/os_error.h"

extern char** environ;

namespace kestrovale::os {
namespace {

constexpr std::string_view kGuardName = "kestrovale-exec-guard";
constexpr std::string_view kGuardFailed = "the exec guard {} cannot be started: {}";
constexpr std::string_view kGuardEnded = "the exec guard {} ended before starting the program";
// Where the exec guard passes on the outcome of its start (see exec_guard_main.cpp).
constexpr int kGuardStatusFd = STDERR_FILENO + 1;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::vector<std::string> build_environment(const LaunchOptions& options) {
  std::map<std::string, std::string> variables;
  if (!options.clear_env) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const char* equals = std::strchr(*entry, '=');
      if (equals == nullptr) continue;
      variables.emplace(std::string(*entry, static_cast<std::size_t>(equals - *entry)), equals + 1);
    }
  }
  for (const auto& [name, value] : options.env) {
    if (value.has_value()) {
      variables.insert_or_assign(name, *value);
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : variables) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Owns the spawn attribute and file-action objects for the duration of one launch.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int configure_attributes(posix_spawnattr_t& attributes) {
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (int rc = posix_spawnattr_setsigmask(&attributes, &none); rc != 0) return rc;
  if (int rc = posix_spawnattr_setsigdefault(&attributes, &all); rc != 0) return rc;
  return posix_spawnattr_setflags(
      &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

struct ChildEnds {
  std::optional<Pipe> in;
  std::optional<Pipe> out;
  std::optional<Pipe> err;
  // The exec guard's status pipe (kill_with_parent only).
  std::optional<Pipe> status;
};

Result<ChildEnds> make_pipes(const LaunchOptions& options) {
  ChildEnds ends;
  if (options.stdin_source == StdinSource::Pipe) {
    auto p = make_pipe();
    if (!p.has_value()) return p.error();
    ends.in = std::move(p).value();
  }
  if (options.capture_stdout) {
    auto p = make_pipe();
    if (!p.has_value()) return p.error();
    ends.out = std::move(p).value();
  }
  if (options.capture_stderr) {
    auto p = make_pipe();
    if (!p.has_value()) return p.error();
    ends.err = std::move(p).value();
  }
  if (options.kill_with_parent) {
    auto p = make_pipe();
    if (!p.has_value()) return p.error();
    ends.status = std::move(p).value();
  }
  return ends;
}

int configure_actions(posix_spawn_file_actions_t& actions, const LaunchOptions& options,
                      const ChildEnds& ends) {
  int rc = ends.in.has_value()
               ? posix_spawn_file_actions_adddup2(&actions, ends.in->read.get(), STDIN_FILENO)
               : posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0 && ends.out.has_value()) {
    rc = posix_spawn_file_actions_adddup2(&actions, ends.out->write.get(), STDOUT_FILENO);
  }
  if (rc == 0 && ends.err.has_value()) {
    rc = posix_spawn_file_actions_adddup2(&actions, ends.err->write.get(), STDERR_FILENO);
  }
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    const bool captured = fd == STDOUT_FILENO ? ends.out.has_value() : ends.err.has_value();
    if (rc == 0 && options.discard_output && !captured) {
      rc = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    }
  }
  if (rc == 0 && options.cwd.has_value()) {
    rc = posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
  }
  int first_closed = STDERR_FILENO + 1;
  if (rc == 0 && ends.status.has_value()) {
    rc = posix_spawn_file_actions_adddup2(&actions, ends.status->write.get(), kGuardStatusFd);
    first_closed = kGuardStatusFd + 1;
  }
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, first_closed);
  return rc;
}

// The exec guard beside the running executable.
Result<std::string> exec_guard_path() {
  static const Result<std::string> path = []() -> Result<std::string> {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return os_error(ec.value());
    return (self.parent_path() / kGuardName).string();
  }();
  return path;
}

// Where posix_spawnp would find the program `name`: the first file of that name that may be run
// in a folder of our PATH ("/bin:/usr/bin" without one; an empty entry is the working folder),
// with relative folders taken from `cwd` when the child gets one. The exec guard starts a path.
Result<std::string> find_in_path(const std::string& name,
                                 const std::optional<std::filesystem::path>& cwd) {
  const char* variable = std::getenv("PATH");
  const std::string_view folders = variable != nullptr ? variable : "/bin:/usr/bin";
  int failure = ENOENT;
  std::size_t begin = 0;
  while (begin <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', begin), folders.size());
    const std::string_view folder = folders.substr(begin, end - begin);
    begin = end + 1;
    std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
    if (candidate.is_relative() && cwd.has_value()) candidate = *cwd / candidate;
    struct stat info {};
    if (::access(candidate.c_str(), X_OK) == 0) {
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate.string();
      failure = EACCES;
    } else if (errno == EACCES) {
      failure = EACCES;
    }
  }
  return os_error(failure);
}

// The argument vector that starts the program of `options` through the exec guard.
Result<std::vector<std::string>> guarded_argv(const LaunchOptions& options) {
  auto guard = exec_guard_path();
  if (!guard.has_value()) return guard.error();
  std::vector<std::string> out = {*guard, std::to_string(::getpid())};
  const std::string& program = options.argv.front();
  if (program.find('/') == std::string::npos) {
    auto found = find_in_path(program, options.cwd);
    if (!found.has_value()) return found.error();
    out.push_back(std::move(found).value());
  } else {
    out.push_back(program);
  }
  out.insert(out.end(), options.argv.begin() + 1, options.argv.end());
  return out;
}

// Waits for the exec guard to have started the program: the program's process id then, else the
// failure of its start (the guard has ended and is reaped).
Result<pid_t> await_guarded_start(pid_t guard, const std::string& guard_path, Pipe& status) {
  status.write.reset();
  int value = 0;
  ssize_t got = 0;
  while ((got = ::read(status.read.get(), &value, sizeof value)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof value) && value > 0) return static_cast<pid_t>(value);
  int ignored = 0;
  while (::waitpid(guard, &ignored, 0) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof value) && value < 0) return os_error(-value);
  return Error::io(fmt::format(fmt::runtime(kGuardEnded), guard_path));
}

UniqueFd take(std::optional<Pipe>& pipe, bool read_end) {
  if (!pipe.has_value()) return UniqueFd();
  return read_end ? std::move(pipe->read) : std::move(pipe->write);
}

using Clock = std::chrono::steady_clock;

}  // namespace

namespace detail {

// What a Child shares with its stoppers. `mutex` guards everything below it: a stop and the
// reaping never overlap, so a group is never signalled after its id may have been reused.
struct ChildProcess {
  ChildProcess(pid_t child_pid, pid_t child_group, std::chrono::milliseconds grace,
               UniqueFd wake_fd)
      : kill_grace(grace), wake(std::move(wake_fd)), group(child_group), pid(child_pid) {}

  const std::chrono::milliseconds kill_grace;
  // An eventfd written by a stop, so that run_to_end notices it without waiting for its timeout.
  const UniqueFd wake;

  // The process group that signals go to: the child's own, or for a child that ends with the
  // program, the program's. The exec guard, which is waited for, reaps the program only as it
  // ends itself, so the group's id stays reserved until just before the guard can be reaped.
  const pid_t group;
  std::mutex mutex;
  pid_t pid;  // the process waited for; -1 once reaped
  bool stopping = false;
  bool stop_requested = false;
  std::optional<Clock::time_point> kill_at;  // SIGKILL follows SIGTERM then

  // Sends the first signal of a forced stop. Caller holds `mutex`.
  Result<void> begin_forced_stop() {
    if (pid <= 0 || stopping) return {};
    const int signal = kill_grace.count() > 0 ? SIGTERM : SIGKILL;
    if (::kill(-group, signal) != 0 && errno != ESRCH) return os_error(errno);
    stopping = true;
    if (signal == SIGTERM) kill_at = Clock::now() + kill_grace;
    return {};
  }

  // Reaps the child if it has ended; true then. A forcibly stopped child's group is killed first,
  // while its id is still reserved, so that no descendant survives the stop. Caller holds `mutex`.
  Result<bool> try_reap(int& status) {
    if (pid <= 0) return true;
    if (stopping) ::kill(-group, SIGKILL);
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got < 0 && errno != EINTR) return os_error(errno);
    if (got != pid) return false;
    pid = -1;
    return true;
  }
};

}  // namespace detail

namespace {

// Polls until `fd` is readable or `timeout_ms` (-1: no limit) has passed.
void wait_readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  while (::poll(&entry, 1, timeout_ms) < 0 && errno == EINTR) {
  }
}

int milliseconds_until(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  // Rounded up, so that the loop never wakes just before the instant and spins.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
  return static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
}

void append_capped(CapturedOutput& capture, std::string_view bytes, std::size_t cap) {
  const std::size_t room = cap - std::min(cap, capture.bytes.size());
  const std::size_t kept = std::min(room, bytes.size());
  capture.bytes.append(bytes.substr(0, kept));
  capture.dropped += bytes.size() - kept;
}

}  // namespace

Result<void> ChildStopper::stop() {
  std::lock_guard lock(process_->mutex);
  if (auto begun = process_->begin_forced_stop(); !begun.has_value()) return begun;
  process_->stop_requested = true;
  const std::uint64_t one = 1;
  (void)!::write(process_->wake.get(), &one, sizeof one);
  return {};
}

Child::Child(std::shared_ptr<detail::ChildProcess> process) : process_(std::move(process)) {}

Child::~Child() { kill_and_reap(); }

Child& Child::operator=(Child&& other) noexcept {
  if (this == &other) return *this;
  kill_and_reap();
  process_ = std::move(other.process_);
  pidfd_ = std::move(other.pidfd_);
  stdin_ = std::move(other.stdin_);
  stdout_ = std::move(other.stdout_);
  stderr_ = std::move(other.stderr_);
  limits_ = other.limits_;
  return *this;
}

pid_t Child::pid() const {
  std::lock_guard lock(process_->mutex);
  return process_->pid > 0 ? process_->group : process_->pid;
}

std::shared_ptr<ChildStopper> Child::stopper() const {
  return std::make_shared<ChildStopper>(process_);
}

Result<void> Child::signal_group(int signal) {
  std::lock_guard lock(process_->mutex);
  if (process_->pid <= 0) return Error::invalid("the child has already been waited for");
  if (::kill(-process_->group, signal) != 0 && errno != ESRCH) return os_error(errno);
  return {};
}

Result<int> Child::wait() {
  int status = 0;
  while (true) {
    {
      std::lock_guard lock(process_->mutex);
      if (process_->pid <= 0) return Error::invalid("the child has already been waited for");
      auto reaped = process_->try_reap(status);
      if (!reaped.has_value()) return reaped.error();
      if (*reaped) return status;
    }
    wait_readable(pidfd_.get(), -1);
  }
}

Result<std::optional<int>> Child::try_wait() {
  std::lock_guard lock(process_->mutex);
  if (process_->pid <= 0) return Error::invalid("the child has already been waited for");
  int status = 0;
  auto reaped = process_->try_reap(status);
  if (!reaped.has_value()) return reaped.error();
  if (!*reaped) return std::optional<int>();
  return std::optional<int>(status);
}

void Child::kill_and_reap() {
  if (process_ == nullptr) return;
  std::lock_guard lock(process_->mutex);
  if (process_->pid <= 0) return;
  ::kill(-process_->group, SIGKILL);
  int status = 0;
  while (::waitpid(process_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  process_->pid = -1;
}

namespace {

// The most one read of a captured pipe takes, and the size its pipe is given (the system's default
// ceiling for an unprivileged process).
constexpr std::size_t kReadBytes = 1024 * 1024;

// The poll loop of Child::run_to_end: the captured pipes, the pidfd, and the stop wake-up.
class RunLoop {
 public:
  RunLoop(detail::ChildProcess& process, int pidfd, UniqueFd& out, UniqueFd& err,
          const detail::RunLimits& limits, const OutputSink& sink)
      : process_(process), pidfd_(pidfd), limits_(limits), sink_(sink) {
    pipes_[0] = {&out, OutputStream::Stdout, &outcome_.out};
    pipes_[1] = {&err, OutputStream::Stderr, &outcome_.err};
    for (Pipe& pipe : pipes_) {
      if (!pipe.fd->valid()) continue;
      ::fcntl(pipe.fd->get(), F_SETFL, O_NONBLOCK);
      // A larger pipe lets a fast writer hand over its output in a few large reads rather than
      // one per 64 KiB; where the system refuses (its limits), the pipe keeps its size.
      (void)::fcntl(pipe.fd->get(), F_SETPIPE_SZ, static_cast<int>(kReadBytes));
    }
  }

  Result<RunOutcome> run() {
    while (!finished()) {
      const Clock::time_point now = Clock::now();
      if (!reaped_) enforce_time_limits(now);
      if (reaped_ && now >= *drain_until_) break;
      if (auto polled = poll_once(next_timeout(now)); !polled.has_value()) return polled.error();
    }
    for (Pipe& pipe : pipes_) pipe.fd->reset();  // a late writer gets EPIPE, never blocks
    std::lock_guard lock(process_.mutex);
    outcome_.stop_requested = process_.stop_requested;
    return std::move(outcome_);
  }

 private:
  struct Pipe {
    UniqueFd* fd = nullptr;
    OutputStream stream = OutputStream::Stdout;
    CapturedOutput* capture = nullptr;
  };

  bool finished() const { return reaped_ && !pipes_[0].fd->valid() && !pipes_[1].fd->valid(); }

  void enforce_time_limits(Clock::time_point now) {
    std::lock_guard lock(process_.mutex);
    if (!process_.stopping && limits_.deadline.has_value() && now >= *limits_.deadline) {
      // A failure leaves the child running; it is tried again on the next turn.
      outcome_.timed_out = process_.begin_forced_stop().has_value() && process_.stopping;
    }
    if (process_.kill_at.has_value() && now >= *process_.kill_at && process_.pid > 0) {
      ::kill(-process_.group, SIGKILL);
      process_.kill_at.reset();
    }
  }

  int next_timeout(Clock::time_point now) {
    std::optional<Clock::time_point> next;
    const auto consider = [&next](std::optional<Clock::time_point> when) {
      if (when.has_value() && (!next.has_value() || *when < *next)) next = when;
    };
    if (reaped_) {
      consider(drain_until_);
    } else {
      std::lock_guard lock(process_.mutex);
      if (!process_.stopping) consider(limits_.deadline);
      consider(process_.kill_at);
    }
    return next.has_value() ? milliseconds_until(*next, now) : -1;
  }

  Result<void> poll_once(int timeout_ms) {
    std::array<pollfd, 4> entries{};
    std::size_t count = 0;
    for (const Pipe& pipe : pipes_) entries[count++] = {pipe.fd->get(), POLLIN, 0};
    entries[count++] = {reaped_ ? -1 : pidfd_, POLLIN, 0};
    entries[count++] = {process_.wake.get(), POLLIN, 0};
    if (::poll(entries.data(), count, timeout_ms) < 0) {
      return errno == EINTR ? Result<void>() : Result<void>(os_error(errno));
    }
    for (std::size_t i = 0; i < pipes_.size(); ++i) {
      if (entries[i].revents != 0) read_pipe(pipes_[i]);
    }
    if (entries[3].revents != 0) {
      std::uint64_t ignored = 0;
      (void)!::read(process_.wake.get(), &ignored, sizeof ignored);
    }
    if (entries[2].revents != 0) return reap();
    return {};
  }

  void read_pipe(Pipe& pipe) {
    const ssize_t n = ::read(pipe.fd->get(), buffer_.get(), kReadBytes);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {  // the end, or a read error, which ends the stream the same way
      pipe.fd->reset();
      return;
    }
    const std::string_view bytes(buffer_.get(), static_cast<std::size_t>(n));
    append_capped(*pipe.capture, bytes, limits_.output_cap);
    if (sink_) sink_(pipe.stream, bytes);
  }

  Result<void> reap() {
    std::lock_guard lock(process_.mutex);
    auto reaped = process_.try_reap(outcome_.wait_status);
    if (!reaped.has_value()) return reaped.error();
    if (*reaped) {
      reaped_ = true;
      drain_until_ = Clock::now() + limits_.drain_grace;
    }
    return {};
  }

  detail::ChildProcess& process_;
  int pidfd_;
  const detail::RunLimits& limits_;
  const OutputSink& sink_;
  std::array<Pipe, 2> pipes_{};
  // Uninitialised: only the pages a read touches are ever mapped.
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kReadBytes);
  RunOutcome outcome_;
  bool reaped_ = false;
  std::optional<Clock::time_point> drain_until_;
};

}  // namespace

Result<RunOutcome> Child::run_to_end(const OutputSink& sink) {
  {
    std::lock_guard lock(process_->mutex);
    if (process_->pid <= 0) return Error::invalid("the child has already been waited for");
  }
  return RunLoop(*process_, pidfd_.get(), stdout_, stderr_, limits_, sink).run();
}

Result<Child> launch(const LaunchOptions& options) {
  if (options.argv.empty()) return Error::invalid("no program to start");
  auto ends = make_pipes(options);
  if (!ends.has_value()) return ends.error();
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return os_error(errno);
  SpawnSetup setup;
  if (int rc = configure_attributes(setup.attributes); rc != 0) return os_error(rc);
  if (int rc = configure_actions(setup.actions, options, *ends); rc != 0) return os_error(rc);

  std::vector<std::string> argv_texts = options.argv;
  if (options.kill_with_parent) {
    auto guarded = guarded_argv(options);
    if (!guarded.has_value()) return guarded.error();
    argv_texts = std::move(guarded).value();
  }
  std::vector<std::string> env_texts = build_environment(options);
  std::vector<char*> argv = pointers_to(argv_texts);
  std::vector<char*> envp = pointers_to(env_texts);
  const bool search_path = argv_texts.front().find('/') == std::string::npos;
  pid_t pid = -1;
  const int rc = search_path ? ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes,
                                              argv.data(), envp.data())
                             : ::posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes,
                                             argv.data(), envp.data());
  if (rc != 0 && options.kill_with_parent) {
    return Error::io(fmt::format(fmt::runtime(kGuardFailed), argv_texts.front(), os_error_text(rc)),
                     rc);
  }
  if (rc != 0) return os_error(rc);
  pid_t group = pid;
  if (ends->status.has_value()) {
    auto started = await_guarded_start(pid, argv_texts.front(), *ends->status);
    if (!started.has_value()) return started.error();
    group = *started;
  }
  Child child(
      std::make_shared<detail::ChildProcess>(pid, group, options.kill_grace, std::move(wake)));
  // The pid cannot be reused before it is reaped, so the pidfd names this child.
  // glibc 2.36's <sys/pidfd.h> lacks extern "C", so its pidfd_open cannot be linked from C++;
  // the system call serves until a fixed glibc is the oldest one supported.
  child.pidfd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!child.pidfd_.valid()) {
    const int failure = errno;
    child.kill_and_reap();
    return os_error(failure);
  }
  child.stdin_ = take(ends->in, false);
  child.stdout_ = take(ends->out, true);
  child.stderr_ = take(ends->err, true);
  child.limits_ = {options.output_cap, options.deadline, options.drain_grace};
  return child;
}

}  // namespace kestrovale::os
