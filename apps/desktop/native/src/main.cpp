// The program's entry: start-up, then the event loop on the main thread until it ends.
#include <cstdio>
#include <cstdlib>

#include "shell/headless/headless_app.h"
#include "src/startup.h"

int main() {
  using namespace kestrovale;
  auto app = app::start_application(
      [] { return std::make_unique<shell::headless::HeadlessBuilder>(); }, {});
  const int code = app->run();
  // Tasks may still run on the run time's workers; the process ends without unwinding them.
  std::fflush(nullptr);
  std::_Exit(code);
}
