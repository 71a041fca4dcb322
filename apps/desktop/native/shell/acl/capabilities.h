// Turns each window's permission references into the grants of the command authority. A
// reference names a permission, a permission set or a default set as manifest key + ":" +
// identifier ("core:app:allow-version", "fs:read-all", "dialog:default", "core:default").
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.h"
#include "shell/acl/authority.h"

namespace kestrovale::shell::acl {

// The permission references one window holds, for the application's own pages.
struct Capability {
  std::string window;
  std::vector<std::string> permissions;
};

struct ResolvedPermission {
  std::string manifest_key;
  const Permission* permission = nullptr;
};

// The permissions a reference stands for, sets expanded recursively, in order, each once. Fails
// with "unknown permission `REF`" for a name that no manifest holds.
os::Result<std::vector<ResolvedPermission>> resolve_reference(const ManifestMap& manifests,
                                                              std::string_view reference);

// The authority's tables: `manifests`, and per window, in the order given, one grant entry for
// every command that its permissions allow ("plugin:" + namespace + "|" + command) and one denial
// entry for every command they deny. A permission that allows no command adds its scope entries
// to the global scope of its namespace, once however often it is referenced.
os::Result<AuthorityTables> resolve_capabilities(ManifestMap manifests,
                                                 std::span<const Capability> capabilities);

}  // namespace kestrovale::shell::acl
