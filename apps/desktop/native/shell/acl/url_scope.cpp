#include "shell/acl/url_scope.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace kestrovale::shell::acl {
namespace {

constexpr std::string_view kBadEntry = "scope entry {} has no \"url\" pattern";

struct Matches {
  bool allowed = false;
  bool denied = false;
};

bool any_matches(const std::vector<UrlPattern>& patterns, std::string_view url) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [url](const UrlPattern& p) { return p.url.matches(url); });
}

os::Result<bool> any_entry_matches(const ScopeEntries& entries, std::string_view url) {
  for (const nlohmann::ordered_json& entry : entries) {
    auto pattern = url_pattern(entry);
    if (!pattern.has_value()) return std::move(pattern).error();
    if (pattern->url.matches(url)) return true;
  }
  return false;
}

os::Result<Matches> command_scope_matches(const ScopePair& scope, std::string_view url) {
  auto allowed = any_entry_matches(scope.allow, url);
  if (!allowed.has_value()) return std::move(allowed).error();
  auto denied = any_entry_matches(scope.deny, url);
  if (!denied.has_value()) return std::move(denied).error();
  return Matches{*allowed, *denied};
}

}  // namespace

os::Result<UrlPattern> url_pattern(const nlohmann::ordered_json& entry) {
  auto url = entry.find("url");  // end() for anything but an object
  if (url == entry.end() || !url->is_string()) {
    return os::Error::invalid(fmt::format(fmt::runtime(kBadEntry), entry.dump()));
  }
  return UrlPattern{GlobPattern(url->get<std::string>())};
}

os::Result<bool> url_in_scope(const Authority& authority, std::string_view window,
                              std::string_view command_key, std::string_view url) {
  auto kept = authority.resolve_access(command_key, Caller{window, window, CallOrigin{}});
  if (!kept.has_value()) return false;
  auto own = command_scope_matches(authority.command_scope(*kept), url);
  if (!own.has_value()) return std::move(own).error();
  const std::function<os::Result<UrlPattern>(const nlohmann::ordered_json&)> convert = url_pattern;
  auto global = authority.global_scope_as<UrlPattern>(command_namespace(command_key), convert);
  if (!global.has_value()) return std::move(global).error();
  if (own->denied || any_matches((*global)->deny, url)) return false;
  return own->allowed || any_matches((*global)->allow, url);
}

}  // namespace kestrovale::shell::acl
