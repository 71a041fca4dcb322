// The program's entry: start-up, then the window shell's event loop on the main thread until the
// last window closes (or SIGTERM or SIGINT asks the program to stop), then the orderly end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/events.h"
#include "shell/gtk/gtk_shell.h"
#include "src/startup.h"

namespace {

// Lets WebKitWebDriver drive the main window; the driver starts the program with this flag.
constexpr const char* kAutomationFlag = "--automation";
constexpr const char* kTestControlFlag = "--test-control";

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

// The argument list the plug-ins see: the program's own flags are not arguments of the launch.
std::vector<std::string> launch_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && (std::strcmp(argv[i], kAutomationFlag) == 0 ||
                  std::strcmp(argv[i], kTestControlFlag) == 0)) {
      continue;
    }
    args.emplace_back(argv[i]);
  }
  return args;
}

std::string current_folder() {
  std::error_code ec;
  const auto folder = std::filesystem::current_path(ec);
  return ec ? std::string() : folder.string();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrovale;
  shell::gtk::ShellOptions options;
  options.automation = has_flag(argc, argv, kAutomationFlag);
  app::StartupOptions startup;
  startup.args = launch_arguments(argc, argv);
  startup.folder = current_folder();
  std::shared_ptr<shell::EventEmitter> events;
#ifdef KESTROVALE_TEST_HOOKS
  options.test_hooks = true;
  options.test_control = has_flag(argc, argv, kTestControlFlag);
  // Test builds open nothing: the pages hear "test:opened" with the handler's argument vector.
  startup.opener_launch = [&events](const std::vector<std::string>& handler_argv) {
    if (events != nullptr) events->emit("test:opened", handler_argv);
    return os::Result<void>();
  };
#endif
  auto application = app::start_application(
      [&options, &events] {
        auto builder = std::make_unique<shell::gtk::GtkShellBuilder>(options);
        events = builder->events();
        return builder;
      },
      startup);
  const int code = application.app->run();
  app::end_application(*application.states);
  // Tasks may still run on the run time's workers; the process ends without unwinding them.
  // Only the output streams: flushing every stream would wait for a reader blocked on stdin.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
