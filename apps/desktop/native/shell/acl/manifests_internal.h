// Shared by the catalogue files: the rules most permissions follow.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl/authority.h"

namespace kestrovale::shell::acl {

using Names = std::span<const std::string_view>;

// `command` with every underscore turned into a hyphen.
std::string hyphenated(std::string_view command);

// A permission that allows `commands` and nothing else.
Permission allowing(std::string identifier, std::vector<std::string> commands);

// For each command the pair "allow-" + command (allows it alone) and "deny-" + command (denies
// it alone).
void add_command_pairs(Manifest& manifest, Names commands);

// A manifest of `commands` whose default set lists the allow permissions of `default_commands`
// in that order, followed by `extra_defaults`.
Manifest command_manifest(Names commands, Names default_commands, Names extra_defaults = {});

void add_core_manifests(ManifestMap& manifests);
void add_plugin_manifests(ManifestMap& manifests);
void add_fs_manifest(ManifestMap& manifests);

}  // namespace kestrovale::shell::acl
