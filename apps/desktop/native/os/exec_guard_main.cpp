// kestrovale-exec-guard PARENT_PID PROGRAM [ARG...]: asks the kernel for SIGKILL when its parent
// thread ends, then becomes PROGRAM with exactly the given argument vector (PROGRAM is argv[0]
// of the new program, as posix_spawn would pass it) and the inherited environment, descriptors,
// signal mask and dispositions. The launcher starts it for children that must not outlive the
// program (LaunchOptions::kill_with_parent): posix_spawn has no attribute for the parent-death
// signal, and no code of ours runs between fork and exec in the launcher itself.
//
// Descriptor 3 is the launcher's status pipe: close-on-exec here, so a successful exec closes it;
// a failed one writes the errno value to it, so that the launcher fails the launch with the
// system's text as it does for a direct spawn.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr int kStatusFd = 3;
constexpr int kExecFailed = 127;

[[noreturn]] void fail(int error) {
  (void)!::write(kStatusFd, &error, sizeof error);
  ::_exit(kExecFailed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail(EINVAL);
  ::fcntl(kStatusFd, F_SETFD, FD_CLOEXEC);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  // A parent that ended before the request took effect has left this process to a reaper: it
  // ends now, as it would have a moment later.
  if (::getppid() != static_cast<pid_t>(std::strtol(argv[1], nullptr, 10))) ::raise(SIGKILL);
  ::execv(argv[2], argv + 2);
  fail(errno);
}
