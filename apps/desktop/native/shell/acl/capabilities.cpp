#include "shell/acl/capabilities.h"

#include <fmt/format.h>

#include <set>
#include <utility>

namespace kestrovale::shell::acl {
namespace {

constexpr std::string_view kUnknownPermission = "unknown permission `{}`";
constexpr std::string_view kNestsTooDeeply = "permission reference `{}` nests too deeply";
constexpr std::string_view kCommandsWithScope =
    "permission `{}` names commands and carries a scope; a grant cannot tie the two";

// Sets name sets only a level or two deep; anything deeper is a cycle.
constexpr int kMaxDepth = 8;
constexpr std::string_view kCorePrefix = "core:";
constexpr std::string_view kDefaultSet = "default";

std::string_view manifest_namespace(std::string_view manifest_key) {
  return manifest_key.starts_with(kCorePrefix) ? manifest_key.substr(kCorePrefix.size())
                                               : manifest_key;
}

os::Error unknown(std::string_view reference) {
  return os::Error::invalid(fmt::format(fmt::runtime(kUnknownPermission), reference));
}

class Resolver {
 public:
  explicit Resolver(const ManifestMap& manifests) : manifests_(manifests) {}

  os::Result<void> add(std::string_view reference, int depth) {
    if (depth > kMaxDepth) {
      return os::Error::invalid(fmt::format(fmt::runtime(kNestsTooDeeply), reference));
    }
    const auto colon = reference.rfind(':');
    if (colon == std::string_view::npos) return unknown(reference);
    auto manifest = manifests_.find(reference.substr(0, colon));
    if (manifest == manifests_.end()) return unknown(reference);
    const std::string_view id = reference.substr(colon + 1);
    const Manifest& m = manifest->second;
    if (id == kDefaultSet) return add_set(manifest->first, m.default_set, depth);
    if (auto set = m.permission_sets.find(id); set != m.permission_sets.end()) {
      return add_set(manifest->first, set->second, depth);
    }
    auto permission = m.permissions.find(id);
    if (permission == m.permissions.end()) return unknown(reference);
    if (seen_.emplace(manifest->first, permission->first).second) {
      resolved_.push_back(ResolvedPermission{manifest->first, &permission->second});
    }
    return {};
  }

  std::vector<ResolvedPermission> take() { return std::move(resolved_); }

 private:
  os::Result<void> add_set(const std::string& manifest_key, const PermissionSet& set, int depth) {
    for (const std::string& member : set.members) {
      const bool qualified = member.find(':') != std::string::npos;
      auto added = add(qualified ? member : manifest_key + ":" + member, depth + 1);
      if (!added.has_value()) return added;
    }
    return {};
  }

  const ManifestMap& manifests_;
  std::vector<ResolvedPermission> resolved_;
  std::set<std::pair<std::string_view, std::string_view>> seen_;
};

using EntryTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

void add_entry(EntryTable& table, std::string_view name, const std::string& command,
               const std::string& window) {
  auto& entries = table[fmt::format("plugin:{}|{}", name, command)];
  for (const GrantEntry& entry : entries) {
    if (entry.windows.size() == 1 && entry.windows.front().text() == window) return;
  }
  entries.push_back(GrantEntry{
      .scope_id = std::nullopt, .context = {}, .windows = {GlobPattern(window)}, .webviews = {}});
}

bool has_scope(const Permission& p) {
  return (p.scope_allow.has_value() && !p.scope_allow->empty()) ||
         (p.scope_deny.has_value() && !p.scope_deny->empty());
}

class GrantWriter {
 public:
  explicit GrantWriter(AuthorityTables& tables) : tables_(tables) {}

  os::Result<void> add(const std::string& window, const ResolvedPermission& resolved) {
    const Permission& p = *resolved.permission;
    const std::string_view name = manifest_namespace(resolved.manifest_key);
    if (has_scope(p)) {
      if (!p.allowed_commands.empty() || !p.denied_commands.empty()) {
        return os::Error::invalid(fmt::format(fmt::runtime(kCommandsWithScope), p.identifier));
      }
      if (scoped_.emplace(resolved.manifest_key, p.identifier).second) add_global_scope(name, p);
    }
    for (const std::string& command : p.allowed_commands) {
      add_entry(tables_.grants, name, command, window);
    }
    for (const std::string& command : p.denied_commands) {
      add_entry(tables_.denied, name, command, window);
    }
    return {};
  }

 private:
  void add_global_scope(std::string_view name, const Permission& p) {
    ScopePair& scope = tables_.global_scopes[std::string(name)];
    const ScopeEntries none;
    const ScopeEntries& allow = p.scope_allow.has_value() ? *p.scope_allow : none;
    const ScopeEntries& deny = p.scope_deny.has_value() ? *p.scope_deny : none;
    scope.allow.insert(scope.allow.end(), allow.begin(), allow.end());
    scope.deny.insert(scope.deny.end(), deny.begin(), deny.end());
  }

  AuthorityTables& tables_;
  std::set<std::pair<std::string, std::string>> scoped_;
};

}  // namespace

os::Result<std::vector<ResolvedPermission>> resolve_reference(const ManifestMap& manifests,
                                                              std::string_view reference) {
  Resolver resolver(manifests);
  auto added = resolver.add(reference, 0);
  if (!added.has_value()) return std::move(added).error();
  return resolver.take();
}

os::Result<AuthorityTables> resolve_capabilities(ManifestMap manifests,
                                                 std::span<const Capability> capabilities) {
  AuthorityTables tables;
  tables.manifests = std::move(manifests);
  GrantWriter writer(tables);
  for (const Capability& capability : capabilities) {
    for (const std::string& reference : capability.permissions) {
      auto resolved = resolve_reference(tables.manifests, reference);
      if (!resolved.has_value()) return std::move(resolved).error();
      for (const ResolvedPermission& permission : *resolved) {
        auto added = writer.add(capability.window, permission);
        if (!added.has_value()) return std::move(added).error();
      }
    }
  }
  return tables;
}

}  // namespace kestrovale::shell::acl
