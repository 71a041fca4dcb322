// Windows that commands open and close while the program runs (the phone preview, for one). Any
// thread may ask; the backend carries each request out on its main thread and answers through
// the callback, from whatever thread it ran on.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "os/result.h"

namespace kestrovale::shell {

// A new webview window on an application page; sizes are logical pixels of the inner area.
struct NewWindow {
  std::string label;
  std::string url;  // an application path such as "mobile-preview?port=19006"
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no limit
  int min_height = 0;
  int max_width = 0;
  int max_height = 0;
  bool resizable = true;
  bool decorations = true;
  bool center = true;
  bool visible = true;
  bool focus = true;
};

class WindowService {
 public:
  using Done = std::function<void(os::Result<bool>)>;
  virtual ~WindowService() = default;

  // Shows, unminimises and focuses window `label`, each step's failure ignored: true when the
  // window exists, false when there is none.
  virtual void raise(std::string label, Done done) = 0;
  // Creates the window; fails when the backend cannot (no display, a label in use).
  virtual void create(NewWindow window, std::function<void(os::Result<void>)> done) = 0;
  // Asks window `label` to close, as the user closing it would: false when there is none.
  virtual void request_close(std::string label, Done done) = 0;
};

// The service of a backend without windows: nothing exists and nothing can be created.
std::shared_ptr<WindowService> no_windows();

}  // namespace kestrovale::shell
