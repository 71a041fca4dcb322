// launch_holder PROGRAM [ARG...]: a program that starts PROGRAM through the launcher as a child
// that ends with the program, from a thread that ends at once, writes the child's process id (the
// id of its process group) and a line feed on standard output, and then waits until it is killed.
// The launcher tests kill it to see what happens to the child's group.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/launcher.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::optional<kestrovale::os::Child> child;
  std::string failure;
  std::thread([&] {
    auto launched = kestrovale::os::launch(
        {.argv = std::vector<std::string>(argv + 1, argv + argc), .kill_with_parent = true});
    if (launched.has_value()) {
      child.emplace(std::move(launched).value());
    } else {
      failure = launched.error().text;
    }
  }).join();
  if (!child.has_value()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  std::printf("%d\n", child->pid());
  std::fflush(stdout);
  for (;;) ::pause();
}
