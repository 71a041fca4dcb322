// The program's entry: start-up, then the window shell's event loop on the main thread until the
// last window closes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/gtk/gtk_shell.h"
#include "src/startup.h"

namespace {

// Lets WebKitWebDriver drive the main window; the driver starts the program with this flag.
constexpr const char* kAutomationFlag = "--automation";

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrovale;
  shell::gtk::ShellOptions options;
  options.automation = has_flag(argc, argv, kAutomationFlag);
#ifdef KESTROVALE_TEST_HOOKS
  options.test_hooks = true;
  options.test_control = has_flag(argc, argv, "--test-control");
#endif
  auto app = app::start_application(
      [&options] { return std::make_unique<shell::gtk::GtkShellBuilder>(options); }, {});
  const int code = app->run();
  // Tasks may still run on the run time's workers; the process ends without unwinding them.
  // Only the output streams: flushing every stream would wait for a reader blocked on stdin.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
