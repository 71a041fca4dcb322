#include "shell/page_script_batch.h"

#include <algorithm>
#include <utility>

namespace kestrovale::shell {
namespace {

// Each script is wrapped so that an exception ends it alone; the page's console still shows it.
constexpr std::string_view kGuardOpen = "try{";
constexpr std::string_view kGuardClose = "}catch(e){console.error(e)}\n";

}  // namespace

PageScriptBatch::PageScriptBatch(Evaluate evaluate, std::size_t max_script_bytes)
    : evaluate_(std::move(evaluate)), max_script_bytes_(max_script_bytes) {}

void PageScriptBatch::add(std::string_view webview_label, std::string_view script) {
  auto found = std::find_if(pending_.begin(), pending_.end(),
                            [&](const Pending& p) { return p.webview_label == webview_label; });
  if (found == pending_.end()) {
    pending_.push_back({std::string(webview_label), {}});
    found = std::prev(pending_.end());
  }
  const std::size_t size = kGuardOpen.size() + script.size() + kGuardClose.size();
  if (!found->script.empty() && found->script.size() + size > max_script_bytes_) {
    evaluate_(found->webview_label, found->script);
    found->script.clear();
  }
  found->script.append(kGuardOpen).append(script).append(kGuardClose);
}

void PageScriptBatch::flush() {
  // Taken out first: the batch is empty again whatever the evaluation does.
  std::vector<Pending> pending = std::exchange(pending_, {});
  for (const Pending& p : pending) {
    if (!p.script.empty()) evaluate_(p.webview_label, p.script);
  }
}

}  // namespace kestrovale::shell
