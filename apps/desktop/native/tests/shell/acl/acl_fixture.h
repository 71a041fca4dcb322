// A small catalogue for the authority's tests: namespace "a" of the shell core, a plug-in "web"
// with a URL scope, and a few broken manifests.
#pragma once

#include <nlohmann/json.hpp>

#include "shell/acl/authority.h"

namespace kestrovale::shell::acl {

inline Permission fixture_permission(std::string id, std::vector<std::string> allowed,
                                     std::vector<std::string> denied = {}) {
  Permission p;
  p.identifier = std::move(id);
  p.allowed_commands = std::move(allowed);
  p.denied_commands = std::move(denied);
  return p;
}

inline Manifest fixture_manifest(std::vector<Permission> permissions,
                                 std::vector<std::string> defaults) {
  Manifest m;
  m.default_set = {"default", "", std::move(defaults)};
  for (Permission& p : permissions) m.permissions.emplace(p.identifier, std::move(p));
  return m;
}

inline ManifestMap fixture_manifests() {
  ManifestMap manifests;
  manifests.emplace("core", fixture_manifest({}, {"core:a:default"}));
  manifests.emplace("core:a", fixture_manifest({fixture_permission("allow-x", {"x"}),
                                                fixture_permission("allow-y", {"y"}),
                                                fixture_permission("deny-y", {}, {"y"})},
                                               {"allow-x"}));
  Permission urls = fixture_permission("urls", {});
  urls.scope_allow = ScopeEntries{nlohmann::ordered_json{{"url", "https://*"}}};
  urls.scope_deny = ScopeEntries{nlohmann::ordered_json{{"url", "https://bad/*"}}};
  manifests.emplace("web", fixture_manifest({fixture_permission("allow-go", {"go"}), urls},
                                            {"allow-go", "urls"}));
  Manifest loop = fixture_manifest({}, {"one"});
  loop.permission_sets.emplace("one", PermissionSet{"one", "", {"two"}});
  loop.permission_sets.emplace("two", PermissionSet{"two", "", {"one"}});
  manifests.emplace("loop", std::move(loop));
  Permission mixed = fixture_permission("both", {"go"});
  mixed.scope_allow = ScopeEntries{nlohmann::ordered_json{{"url", "*"}}};
  manifests.emplace("mixed", fixture_manifest({mixed}, {}));
  return manifests;
}

}  // namespace kestrovale::shell::acl
