// Address scopes, as the opener's entries give them: {"url": PATTERN}, the pattern a glob
// matched against the whole address exactly as the page passed it (no normalising, so
// "HTTPS://x" does not match "https://*").
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "os/result.h"
#include "shell/acl/authority.h"
#include "shell/acl/glob.h"

namespace kestrovale::shell::acl {

struct UrlPattern {
  GlobPattern url;
};

// Fails (Invalid) when the entry is not an object with a string "url".
os::Result<UrlPattern> url_pattern(const nlohmann::ordered_json& entry);

// Whether a call of `command_key` from a local page of window `window` may open `url`: not when
// the call would not be admitted or a denied entry of its command scope or of its namespace's
// global scope matches, otherwise only when an allowed entry of either matches. The global
// entries are converted on first use and kept.
os::Result<bool> url_in_scope(const Authority& authority, std::string_view window,
                              std::string_view command_key, std::string_view url);

}  // namespace kestrovale::shell::acl
