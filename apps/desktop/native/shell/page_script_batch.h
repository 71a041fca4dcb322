// The scripts for the pages gathered during one round of the main thread (events and channel
// messages), handed over as one evaluation per webview. Each evaluation costs the page and the
// web process far more than its length, so a burst of messages, such as a command's output, goes
// as a few large evaluations rather than thousands of small ones. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovale::shell {

class PageScriptBatch {
 public:
  using Evaluate = std::function<void(std::string_view webview_label, const std::string& script)>;

  // A webview's evaluation grows to about this size before it is handed over.
  static constexpr std::size_t kMaxScriptBytes = 1024 * 1024;

  explicit PageScriptBatch(Evaluate evaluate, std::size_t max_script_bytes = kMaxScriptBytes);

  // Adds `script` for `webview_label`. It runs by itself within the evaluation: a script that
  // throws does not stop the ones after it. When the webview's evaluation would grow beyond the
  // bound, what it holds is handed over first; a script larger than the bound goes alone.
  void add(std::string_view webview_label, std::string_view script);

  // Hands every webview's evaluation over, scripts in the order they were added.
  void flush();

  bool empty() const { return pending_.empty(); }

 private:
  struct Pending {
    std::string webview_label;
    std::string script;
  };

  Evaluate evaluate_;
  std::size_t max_script_bytes_;
  std::vector<Pending> pending_;  // one entry per webview, in the order they first got a script
};

}  // namespace kestrovale::shell
