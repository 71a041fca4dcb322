// The command authority: the catalogue of every permission that each namespace offers (its
// manifest) and the grants that say which window may call which shell or plug-in command, with
// the scopes those commands work within. Built once with the application context and only read
// afterwards; safe to read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "os/result.h"
#include "shell/acl/glob.h"

namespace kestrovale::shell::acl {

// One JSON value each, in the shape the namespace's plug-in defines ({"url": ...} for the opener).
using ScopeEntries = std::vector<nlohmann::ordered_json>;

// A named rule of a manifest. Its identifier is "allow-"/"deny-" + the command with hyphens, or a
// name of its own ("read-all").
struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;  // command parts, with underscores
  std::vector<std::string> denied_commands;
  std::optional<ScopeEntries> scope_allow;
  std::optional<ScopeEntries> scope_deny;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint32_t> version;
};

// Members are identifiers of the same manifest; in the aggregate manifest "core" they are the
// qualified names of other manifests' default sets ("core:window:default").
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

// The catalogue of one namespace, keyed "core:" + namespace for the shell core and by the bare
// namespace for a plug-in.
struct Manifest {
  PermissionSet default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<nlohmann::ordered_json> global_scope_schema;
};

using ManifestMap = std::map<std::string, Manifest, std::less<>>;

// Where the calling page was loaded from.
struct CallOrigin {
  bool local = true;  // the application's own origin
  std::string url;    // the page's address, for a remote page
};

// Which pages an entry admits: the application's own (no pattern), or remote pages whose address
// matches the pattern.
struct ExecutionContext {
  std::optional<GlobPattern> remote_url;
};

// One admission rule of a grant.
struct GrantEntry {
  std::optional<std::uint64_t> scope_id;
  ExecutionContext context;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
};

struct ScopePair {
  ScopeEntries allow;
  ScopeEntries deny;
};

// The scopes an admitted call works within: those of its grant entries' scope ids, and the global
// scope of its namespace.
struct CallScopes {
  ScopePair command;
  ScopePair global;
};

// Scope entries converted into a plug-in's own scope type.
template <class T>
struct TypedScope {
  std::vector<T> allow;
  std::vector<T> deny;
};

struct AuthorityTables {
  ManifestMap manifests;
  // Command key ("plugin:NAMESPACE|COMMAND") to its grant entries.
  std::map<std::string, std::vector<GrantEntry>, std::less<>> grants;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
  std::map<std::uint64_t, ScopePair> command_scopes;
  // Namespace to the scope entries of every one of its commands.
  std::map<std::string, ScopePair, std::less<>> global_scopes;
  // The program's own commands carry no manifest, so they need no grant.
  bool has_app_manifest = false;
};

struct Caller {
  std::string_view window;
  std::string_view webview;
  CallOrigin origin;
};

class Authority {
 public:
  explicit Authority(AuthorityTables tables) : tables_(std::move(tables)) {}

  const AuthorityTables& tables() const { return tables_; }

  // The grant entries that admit a call of `command_key` from `caller`; none when the caller has
  // no access (no grant, no matching entry, or a matching denial).
  std::optional<std::vector<const GrantEntry*>> resolve_access(std::string_view command_key,
                                                               const Caller& caller) const;

  // The allow and deny entries of the scope ids of `kept`.
  ScopePair command_scope(std::span<const GrantEntry* const> kept) const;
  // Empty when the namespace has no global scope.
  const ScopePair& global_scope(std::string_view name) const;

  // The scopes of a call of `command_key` from a local page of window `window`; both empty when
  // that call would not be admitted.
  CallScopes scopes_for(std::string_view window, std::string_view command_key) const;

  // The global scope of namespace `name` converted with `convert`, on the first call for that
  // namespace and type, and kept for the rest of the run. Fails with the first entry that does
  // not convert.
  template <class T>
  os::Result<std::shared_ptr<const TypedScope<T>>> global_scope_as(
      std::string_view name,
      const std::function<os::Result<T>(const nlohmann::ordered_json&)>& convert) const;

 private:
  using CacheKey = std::pair<std::string, std::type_index>;

  const AuthorityTables tables_;
  mutable std::mutex cache_mutex_;
  mutable std::map<CacheKey, std::shared_ptr<const void>> scope_cache_;
};

// The namespace of a command key ("plugin:opener|open_url" gives "opener"); empty when the key
// is not of that form.
std::string_view command_namespace(std::string_view command_key);

// A copy of `base` in which each window of `windows` is also granted each command of namespace
// `name`, from local pages.
std::shared_ptr<const Authority> with_extra_grants(const Authority& base, std::string_view name,
                                                   std::span<const std::string_view> commands,
                                                   std::span<const std::string_view> windows);

template <class T>
os::Result<std::shared_ptr<const TypedScope<T>>> Authority::global_scope_as(
    std::string_view name,
    const std::function<os::Result<T>(const nlohmann::ordered_json&)>& convert) const {
  using Converted = os::Result<std::shared_ptr<const TypedScope<T>>>;
  // Converted under the lock, so that each namespace's entries are converted once.
  std::lock_guard lock(cache_mutex_);
  CacheKey key{std::string(name), std::type_index(typeid(T))};
  if (auto found = scope_cache_.find(key); found != scope_cache_.end()) {
    return *std::static_pointer_cast<const Converted>(found->second);
  }
  auto typed = std::make_shared<TypedScope<T>>();
  auto convert_into = [&convert](const ScopeEntries& entries,
                                 std::vector<T>& out) -> os::Result<void> {
    for (const nlohmann::ordered_json& entry : entries) {
      auto value = convert(entry);
      if (!value.has_value()) return value.error();
      out.push_back(std::move(value).value());
    }
    return {};
  };
  const ScopePair& raw = global_scope(name);
  auto allowed = convert_into(raw.allow, typed->allow);
  auto denied = allowed.has_value() ? convert_into(raw.deny, typed->deny) : allowed;
  auto converted = std::make_shared<const Converted>(
      denied.has_value() ? Converted(std::shared_ptr<const TypedScope<T>>(std::move(typed)))
                         : Converted(denied.error()));
  scope_cache_.emplace(std::move(key), converted);
  return *converted;
}

}  // namespace kestrovale::shell::acl
