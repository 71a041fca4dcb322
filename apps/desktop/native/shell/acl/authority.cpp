#include "shell/acl/authority.h"

#include <algorithm>

namespace kestrovale::shell::acl {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [label](const GlobPattern& p) { return p.matches(label); });
}

bool context_matches(const ExecutionContext& context, const CallOrigin& origin) {
  if (!context.remote_url.has_value()) return origin.local;
  return !origin.local && context.remote_url->matches(origin.url);
}

bool entry_matches(const GrantEntry& entry, const Caller& caller) {
  if (!context_matches(entry.context, caller.origin)) return false;
  return any_matches(entry.webviews, caller.webview) || any_matches(entry.windows, caller.window);
}

void append(ScopeEntries& to, const ScopeEntries& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

std::optional<std::vector<const GrantEntry*>> Authority::resolve_access(
    std::string_view command_key, const Caller& caller) const {
  if (auto denial = tables_.denied.find(command_key); denial != tables_.denied.end()) {
    for (const GrantEntry& entry : denial->second) {
      if (entry_matches(entry, caller)) return std::nullopt;
    }
  }
  auto grant = tables_.grants.find(command_key);
  if (grant == tables_.grants.end()) return std::nullopt;
  std::vector<const GrantEntry*> kept;
  for (const GrantEntry& entry : grant->second) {
    if (entry_matches(entry, caller)) kept.push_back(&entry);
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

ScopePair Authority::command_scope(std::span<const GrantEntry* const> kept) const {
  ScopePair scope;
  for (const GrantEntry* entry : kept) {
    if (!entry->scope_id.has_value()) continue;
    auto found = tables_.command_scopes.find(*entry->scope_id);
    if (found == tables_.command_scopes.end()) continue;
    append(scope.allow, found->second.allow);
    append(scope.deny, found->second.deny);
  }
  return scope;
}

const ScopePair& Authority::global_scope(std::string_view name) const {
  static const ScopePair kNone;
  auto found = tables_.global_scopes.find(name);
  return found == tables_.global_scopes.end() ? kNone : found->second;
}

CallScopes Authority::scopes_for(std::string_view window, std::string_view command_key) const {
  auto kept = resolve_access(command_key, Caller{window, window, CallOrigin{}});
  if (!kept.has_value()) return {};
  return CallScopes{command_scope(*kept), global_scope(command_namespace(command_key))};
}

std::string_view command_namespace(std::string_view command_key) {
  if (!command_key.starts_with(kPluginPrefix)) return {};
  const std::string_view rest = command_key.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  return bar == std::string_view::npos ? std::string_view() : rest.substr(0, bar);
}

std::shared_ptr<const Authority> with_extra_grants(const Authority& base, std::string_view name,
                                                   std::span<const std::string_view> commands,
                                                   std::span<const std::string_view> windows) {
  AuthorityTables tables = base.tables();
  for (std::string_view command : commands) {
    auto& entries =
        tables.grants[std::string(kPluginPrefix) + std::string(name) + "|" + std::string(command)];
    for (std::string_view window : windows) {
      entries.push_back(GrantEntry{.scope_id = std::nullopt,
                                   .context = {},
                                   .windows = {GlobPattern(std::string(window))},
                                   .webviews = {}});
    }
  }
  return std::make_shared<const Authority>(std::move(tables));
}

}  // namespace kestrovale::shell::acl
