// What the shell's own commands need of the window backend. Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace kestrovale::shell {

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // True when the window has the input focus; false for an unknown label.
  virtual bool is_focused(std::string_view window_label) const = 0;
  // Runs `script` in the top-level document of the webview; a no-op for an unknown label.
  virtual void evaluate_script(std::string_view webview_label, const std::string& script) = 0;
};

}  // namespace kestrovale::shell
