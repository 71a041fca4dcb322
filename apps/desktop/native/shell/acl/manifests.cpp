/*
 * Builds the permission catalogues from plain lists of command names. Each command yields an allow
 * and a deny permission, and the default set refers to the allow ones by identifier, so both sides
 * must derive it through the same hyphenation. The catalogue files supply the lists, and
 * builtin_manifests gathers their results in one map.
 */
#include "shell/acl/manifests.h"

#include <algorithm>

#include "shell/acl/manifests_internal.h"

namespace kestrovale::shell::acl {

std::string hyphenated(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

Permission allowing(std::string identifier, std::vector<std::string> commands) {
  Permission p;
  p.identifier = std::move(identifier);
  p.allowed_commands = std::move(commands);
  return p;
}

void add_command_pairs(Manifest& manifest, Names commands) {
  for (std::string_view command : commands) {
    Permission allow = allowing("allow-" + hyphenated(command), {std::string(command)});
    Permission deny;
    deny.identifier = "deny-" + hyphenated(command);
    deny.denied_commands = {std::string(command)};
    // The key is copied before the permission is moved from, as a pair builds its first member
    // first. A repeated command leaves the existing entry in place.
    manifest.permissions.emplace(allow.identifier, std::move(allow));
    manifest.permissions.emplace(deny.identifier, std::move(deny));
  }
}

Manifest command_manifest(Names commands, Names default_commands, Names extra_defaults) {
  Manifest manifest;
  manifest.default_set.identifier = "default";
  add_command_pairs(manifest, commands);
  for (std::string_view command : default_commands) {
    manifest.default_set.members.push_back("allow-" + hyphenated(command));
  }
  manifest.default_set.members.insert(manifest.default_set.members.end(), extra_defaults.begin(),
                                      extra_defaults.end());
  return manifest;
}

ManifestMap builtin_manifests() {
  ManifestMap manifests;
  add_core_manifests(manifests);
  add_plugin_manifests(manifests);
  add_fs_manifest(manifests);
  return manifests;
}

}  // namespace kestrovale::shell::acl
