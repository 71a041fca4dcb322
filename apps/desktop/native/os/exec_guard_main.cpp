// kestrovale-exec-guard PARENT_PID PROGRAM [ARG...]: starts PROGRAM with exactly the given
// argument vector (PROGRAM is argv[0] of the new program, as posix_spawn would pass it), the
// inherited environment and descriptors 0-2, an empty signal mask and default dispositions, as the
// leader of a process group of its own, and stays as its parent: when the program PARENT_PID ends
// by any means, SIGKILL included, the guard kills that process group, and with it everything the
// program started that stayed in it. The launcher starts the guard for children that must not
// outlive the program (LaunchOptions::kill_with_parent): the kernel's parent-death signal reaches
// only the one process that asked for it, and posix_spawn cannot ask for it anyway.
//
// To the launcher the guard stands for the program's end: it reaps the program and then ends the
// same way (the same exit status, or killed by the same signal), so the guard's end means the
// program has ended. Signals are sent to the program's group, which the guard is not part of; the
// guard ignores signals of its own. Once the program runs, the guard holds none of its
// descriptors, so pipes see their end when the program's side closes them.
//
// Descriptor 3 is the launcher's status pipe: the guard writes one int to it, the program's
// process id once it runs, or the negated errno value of a failed start, and closes it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace {

constexpr int kStatusFd = 3;
constexpr int kStartFailed = 127;
// Sent by the kernel when the guard's parent thread ends; the guard then looks whether the whole
// program has ended. Any other sender of this signal is told apart the same way.
constexpr int kParentGone = SIGHUP;

void report(int value) { (void)!::write(kStatusFd, &value, sizeof value); }

[[noreturn]] void fail(int error) {
  report(-error);
  ::_exit(kStartFailed);
}

// The end of the program, not of one of its threads: the kernel signals the end of the parent
// thread and hands the guard to another thread of the same program, whose process id is the same.
bool parent_gone(pid_t parent) { return ::getppid() != parent; }

// Ends the guard the way the program ended.
[[noreturn]] void end_like(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    // The program has written its own core file if it was to; the guard writes none.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::kill(::getpid(), signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + signal);  // not reached: the signal has ended the guard
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : kStartFailed);
}

pid_t start(char** argv, const sigset_t& mask) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  int rc = posix_spawnattr_setsigmask(&attributes, &mask);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes, &all);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&attributes, 0);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = -1;
  if (rc == 0) rc = ::posix_spawn(&pid, argv[0], nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) fail(rc);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail(EINVAL);
  ::fcntl(kStatusFd, F_SETFD, FD_CLOEXEC);
  const auto parent = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));

  // Every signal waits for the loop below, from before the parent-death request on, so that none
  // is lost; the program starts with the mask the guard was given.
  sigset_t all;
  sigset_t given;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &given);
  if (::prctl(PR_SET_PDEATHSIG, kParentGone) != 0) fail(errno);
  // A parent that ended before the request took effect is not waiting for the program any more.
  if (parent_gone(parent)) fail(ESRCH);

  const pid_t program = start(argv + 2, given);
  report(program);
  ::close(kStatusFd);
  ::close(STDIN_FILENO);
  ::close(STDOUT_FILENO);
  ::close(STDERR_FILENO);

  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(program, &status, WNOHANG);
    if (ended == program) end_like(status);
    if (ended < 0 && errno != EINTR) ::_exit(kStartFailed);
    if (parent_gone(parent)) {
      ::kill(-program, SIGKILL);
      ::kill(program, SIGKILL);  // in case it has left its group
      ::_exit(kStartFailed);
    }
    siginfo_t info;
    (void)::sigwaitinfo(&all, &info);
  }
}
