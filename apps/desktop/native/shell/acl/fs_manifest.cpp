// The file-system catalogue: carried with the authority, granted to no window. Permissions pair
// each command with an allow and a deny rule, group commands, and scope the base folders; each
// permission set pairs one command group with one folder scope.
#include <array>
#include <string_view>
#include <vector>

#include "os/ascii.h"
#include "shell/acl/manifests_internal.h"

namespace kestrovale::shell::acl {
namespace {

using std::string_view;

constexpr std::array<string_view, 27> kCommands{"copy_file",
                                                "create",
                                                "exists",
                                                "fstat",
                                                "ftruncate",
                                                "lstat",
                                                "mkdir",
                                                "open",
                                                "read",
                                                "read_dir",
                                                "read_file",
                                                "read_text_file",
                                                "read_text_file_lines",
                                                "read_text_file_lines_next",
                                                "remove",
                                                "rename",
                                                "seek",
                                                "size",
                                                "start_accessing_security_scoped_resource",
                                                "stat",
                                                "stop_accessing_security_scoped_resource",
                                                "truncate",
                                                "unwatch",
                                                "watch",
                                                "write",
                                                "write_file",
                                                "write_text_file"};

struct Group {
  string_view identifier;
  std::vector<string_view> commands;
};

// Permissions that allow more or other than one command, with the commands in stored order.
const std::array<Group, 10>& command_groups() {
  static const std::array<Group, 10> groups{{
      {"allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}},
      {"allow-write-file", {"write_file", "open", "write"}},
      {"read-all",
       {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch",
        "unwatch"}},
      {"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}},
      {"read-files",
       {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"}},
      {"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}},
      {"write-all",
       {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
        "write_file", "write_text_file"}},
      {"write-files",
       {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
        "write_text_file"}},
      {"create-app-specific-dirs", {"mkdir"}},
      {"read-app-specific-dirs-recursive",
       {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "exists"}},
  }};
  return groups;
}

// Permissions that allow, deny and scope nothing.
constexpr std::array<string_view, 3> kEmpty{"deny-webview-data-linux", "deny-webview-data-windows",
                                            "scope"};

// Each base folder's short name is its variable in lower case, without the "$".
constexpr std::array<string_view, 24> kFolders{
    "appcache", "appconfig", "appdata", "applocaldata", "applog",   "audio",
    "cache",    "config",    "data",    "desktop",      "document", "download",
    "exe",      "font",      "home",    "localdata",    "log",      "picture",
    "public",   "resource",  "runtime", "temp",         "template", "video"};
// "app" stands for the application's own folders, in this order.
constexpr string_view kAppGroup = "app";
constexpr std::array<string_view, 5> kAppFolders{"appconfig", "appdata", "applocaldata", "appcache",
                                                 "applog"};

constexpr std::array<string_view, 3> kDefaultSet{
    "create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"};

// Appended rather than "$" + …: g++ 12 at -O3 warns of an impossible copy size in that form.
std::string variable(string_view folder) {
  std::string name = "$";
  name += os::ascii_upper(folder);
  return name;
}

// The three scope permissions of one short name: the folders with what lies directly in them,
// the folders alone, and the folders with everything below them.
void add_folder_scopes(Manifest& manifest, string_view name, Names folders) {
  const std::array<std::pair<string_view, string_view>, 3> variants{
      {{"", "/*"}, {"-index", ""}, {"-recursive", "/**"}}};
  for (const auto& [suffix, below] : variants) {
    Permission scope;
    scope.identifier = "scope-" + std::string(name) + std::string(suffix);
    scope.scope_allow.emplace();
    for (string_view folder : folders) {
      scope.scope_allow->push_back(nlohmann::ordered_json{{"path", variable(folder)}});
      if (!below.empty()) {
        scope.scope_allow->push_back(
            nlohmann::ordered_json{{"path", variable(folder) + std::string(below)}});
      }
    }
    manifest.permissions.emplace(scope.identifier, std::move(scope));
  }
}

// The six sets of one short name: a command group and one of its folder scopes.
void add_folder_sets(Manifest& manifest, string_view name) {
  const std::string n(name);
  const std::array<std::array<std::string, 3>, 6> sets{{
      {"-meta", "read-meta", "-index"},
      {"-meta-recursive", "read-meta", "-recursive"},
      {"-read", "read-all", ""},
      {"-read-recursive", "read-all", "-recursive"},
      {"-write", "write-all", ""},
      {"-write-recursive", "write-all", "-recursive"},
  }};
  for (const auto& [suffix, group, scope] : sets) {
    PermissionSet set{"allow-" + n + suffix, "", {group, "scope-" + n + scope}};
    manifest.permission_sets.emplace(set.identifier, std::move(set));
  }
}

}  // namespace

void add_fs_manifest(ManifestMap& manifests) {
  Manifest manifest = command_manifest(kCommands, {});
  manifest.default_set.members.assign(kDefaultSet.begin(), kDefaultSet.end());
  for (const Group& group : command_groups()) {
    manifest.permissions[std::string(group.identifier)] =
        allowing(std::string(group.identifier),
                 std::vector<std::string>(group.commands.begin(), group.commands.end()));
  }
  for (string_view empty : kEmpty) {
    Permission none;
    none.identifier = std::string(empty);
    manifest.permissions.emplace(none.identifier, std::move(none));
  }
  add_folder_scopes(manifest, kAppGroup, kAppFolders);
  add_folder_sets(manifest, kAppGroup);
  for (string_view folder : kFolders) {
    add_folder_scopes(manifest, folder, std::array<string_view, 1>{folder});
    add_folder_sets(manifest, folder);
  }
  manifest.permission_sets.emplace(
      "deny-default",
      PermissionSet{"deny-default", "", {std::string(kEmpty[0]), std::string(kEmpty[1])}});
  manifests.emplace("fs", std::move(manifest));
}

}  // namespace kestrovale::shell::acl
