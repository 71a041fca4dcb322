// The opener plug-in ("opener"): opens an address in the desktop's default handler, when the
// address lies in the opener's URL scope, and shows a file's folder in the file manager. The
// handler is started with an argument vector, never through a shell.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.h"
#include "shell/plugin.h"

namespace kestrovale::shell {

// Starts a program without waiting for it to end. Io with the launcher's text when it cannot be
// started.
using OpenerLaunch = std::function<os::Result<void>(const std::vector<std::string>& argv)>;

struct OpenerPluginOptions {
  // Empty: starts "xdg-open" through the process launcher and reaps it on the blocking pool.
  OpenerLaunch launch;
};

std::unique_ptr<Plugin> make_opener_plugin(OpenerPluginOptions options = {});

// The addresses the opener may open: mail, telephone and web links, in lower case.
inline constexpr std::array<std::string_view, 4> kOpenerUrlScope = {"mailto:*", "tel:*", "http://*",
                                                                    "https://*"};

// Whole-text, case-sensitive match in which "*" stands for any run of characters, "/" included.
bool glob_match(std::string_view pattern, std::string_view text);

// True when `url`, exactly as given, matches no `deny` pattern and at least one `allow` pattern.
bool url_in_scope(std::string_view url, std::span<const std::string_view> allow,
                  std::span<const std::string_view> deny);

}  // namespace kestrovale::shell
