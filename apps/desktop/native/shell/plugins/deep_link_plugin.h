// The deep-link plug-in ("deep-link"): the URLs of the application's own schemes that launched it.
// A launch whose only argument is such a URL makes it the current deep link; when a later launch
// hands its arguments over (single-instance plug-in), the pages also receive it as the event
// "deep-link://new-url" with the list of that one URL.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/plugin.h"

namespace kestrovale::shell {

inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

// The rule: `args` (program path first) has exactly two entries and the second parses as a URL
// whose scheme (in any letter case) is one of `schemes`. Answers that URL as given.
std::optional<std::string> deep_link_of(const std::vector<std::string>& args,
                                        std::span<const std::string> schemes);

// The current deep links, shared by the deep-link plug-in, which configures the schemes, and the
// single-instance plug-in, which hands it a later launch's arguments. Any thread.
class DeepLinks {
 public:
  void set_schemes(std::vector<std::string> schemes);
  // Where "deep-link://new-url" goes; none until the application exists.
  void set_host(PluginHost* host);

  // Applies the rule to `args`; when it holds, the URL becomes the current list and, once a host
  // is set, the pages receive the event. Main thread when a host is set.
  void handle_arguments(const std::vector<std::string>& args);

  // The current list; none before any launch by a URL.
  std::optional<std::vector<std::string>> current() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> schemes_;
  std::optional<std::vector<std::string>> current_;
  PluginHost* host_ = nullptr;
};

// `args` is this process's own argument list, program path first. Its schemes come from the
// configuration's "deep-link" plug-in settings ({"desktop": {"schemes": [...]}}); initialise fails
// when those settings are present but unreadable.
std::unique_ptr<Plugin> make_deep_link_plugin(std::shared_ptr<DeepLinks> links,
                                              std::vector<std::string> args);

}  // namespace kestrovale::shell
