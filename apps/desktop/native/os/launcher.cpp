#include "os/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "os/os_error.h"

extern char** environ;

namespace kestrovale::os {
namespace {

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
  if (rc == 0 && options.cwd.has_value()) {
    rc = posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
  }
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  return rc;
}

UniqueFd take(std::optional<Pipe>& pipe, bool read_end) {
  if (!pipe.has_value()) return UniqueFd();
  return read_end ? std::move(pipe->read) : std::move(pipe->write);
}

}  // namespace

Child::Child(pid_t pid, UniqueFd stdin_pipe, UniqueFd stdout_pipe, UniqueFd stderr_pipe)
    : pid_(pid),
      stdin_(std::move(stdin_pipe)),
      stdout_(std::move(stdout_pipe)),
      stderr_(std::move(stderr_pipe)) {}

Child::~Child() { kill_and_reap(); }

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this == &other) return *this;
  kill_and_reap();
  pid_ = std::exchange(other.pid_, -1);
  stdin_ = std::move(other.stdin_);
  stdout_ = std::move(other.stdout_);
  stderr_ = std::move(other.stderr_);
  return *this;
}

Result<void> Child::signal_group(int signal) {
  if (pid_ <= 0) return Error::invalid("the child has already been waited for");
  if (::kill(-pid_, signal) != 0 && errno != ESRCH) return os_error(errno);
  return {};
}

Result<int> Child::wait() {
  if (pid_ <= 0) return Error::invalid("the child has already been waited for");
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return os_error(errno);
  }
  pid_ = -1;
  return status;
}

void Child::kill_and_reap() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  (void)wait();
}

Result<Child> launch(const LaunchOptions& options) {
  if (options.argv.empty()) return Error::invalid("no program to start");
  auto ends = make_pipes(options);
  if (!ends.has_value()) return ends.error();
  SpawnSetup setup;
  if (int rc = configure_attributes(setup.attributes); rc != 0) return os_error(rc);
  if (int rc = configure_actions(setup.actions, options, *ends); rc != 0) return os_error(rc);

  std::vector<std::string> argv_texts = options.argv;
  std::vector<std::string> env_texts = build_environment(options);
  std::vector<char*> argv = pointers_to(argv_texts);
  std::vector<char*> envp = pointers_to(env_texts);
  const bool search_path = options.argv.front().find('/') == std::string::npos;
  pid_t pid = -1;
  const int rc = search_path ? ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes,
                                              argv.data(), envp.data())
                             : ::posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes,
                                             argv.data(), envp.data());
  if (rc != 0) return os_error(rc);
  return Child(pid, take(ends->in, false), take(ends->out, true), take(ends->err, true));
}

}  // namespace kestrovale::os
