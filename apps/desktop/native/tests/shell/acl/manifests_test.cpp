/*
 * Pins the built-in permission catalogue by building it once, then looking up single permissions,
 * walking whole manifests and resolving references to the ordered permissions they stand for.
 * Sizes, order and exceptions are literal values, so a change to the catalogue has to be mirrored
 * here. The fs manifest gets a test of its own: it is the one with named sets besides its default.
 */
#include "shell/acl/manifests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/acl/capabilities.h"
#include "support/expected_support.h"

namespace kestrovale::shell::acl {
namespace {

using json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The static keeps the map alive until the process ends. permission() hands out references into
// it, which would dangle if each call built a new map.
const ManifestMap& manifests() {
  static const ManifestMap built = builtin_manifests();
  return built;
}

// The two keys are given apart and without a joining colon, as in "core:app" and
// "allow-shell-version".
const Permission& permission(std::string_view manifest, std::string_view id) {
  return manifests().at(std::string(manifest)).permissions.at(std::string(id));
}

// The identifiers a reference resolves to.
std::vector<std::string> resolved(std::string_view reference) {
  auto permissions = resolve_reference(manifests(), reference);
  // A failed resolve is recorded without stopping the test. The empty list returned below then
  // lets the caller's comparison run without reading a missing value.
  EXPECT_OK(permissions);
  std::vector<std::string> out;
  if (!permissions.has_value()) return out;
  for (const ResolvedPermission& p : *permissions) {
    // The manifest key is part of the text because one reference can span manifests: core:default
    // yields entries from core:path as well as core:tray.
    out.push_back(p.manifest_key + ":" + p.permission->identifier);
  }
  return out;
}

TEST(ManifestsTest, HoldsNineteenManifestsOfFiveHundredSeventyFivePermissions) {
  struct Row {
    const char* key;
    std::size_t permissions;
    std::size_t default_set;
    std::size_t other_sets;
  };
  const Row rows[] = {
      {"core", 0, 9, 0},           {"core:app", 28, 7, 0},   {"core:event", 8, 4, 0},
      {"core:image", 10, 5, 0},    {"core:menu", 44, 22, 0}, {"core:path", 16, 8, 0},
      {"core:resources", 2, 1, 0}, {"core:tray", 22, 11, 0}, {"core:webview", 36, 4, 0},
      {"core:window", 152, 26, 0}, {"deep-link", 8, 1, 0},   {"dialog", 10, 3, 0},
      {"fs", 140, 3, 151},         {"log", 2, 1, 0},         {"notification", 32, 16, 0},
      {"opener", 7, 3, 0},         {"store", 28, 14, 0},     {"vault", 22, 8, 0},
      {"updater", 8, 4, 0},
  };
  // With the sizes equal and one lookup for each distinct key below, the table covers the whole
  // map, so an added manifest cannot go unnoticed.
  ASSERT_EQ(manifests().size(), 19u);
  std::size_t total = 0, scoped = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const Manifest& m = manifests().at(row.key);
    EXPECT_EQ(m.permissions.size(), row.permissions);
    EXPECT_EQ(m.default_set.identifier, "default");
    EXPECT_EQ(m.default_set.description, "");
    EXPECT_EQ(m.default_set.members.size(), row.default_set);
    EXPECT_EQ(m.permission_sets.size(), row.other_sets);
    EXPECT_FALSE(m.global_scope_schema.has_value());
    for (const auto& [id, p] : m.permissions) {
      // The identifier is stored both as map key and inside the permission. resolved() prints the
      // inner copy, so the two have to agree.
      EXPECT_EQ(p.identifier, id);
      EXPECT_FALSE(p.scope_deny.has_value()) << id;
      EXPECT_FALSE(p.description.has_value() || p.platforms.has_value() || p.version.has_value());
      // The boolean adds 0 or 1, which makes this a count of the permissions that carry an allow
      // scope, over all manifests together.
      scoped += p.scope_allow.has_value();
    }
    total += m.permissions.size();
  }
  EXPECT_EQ(total, 575u);
  EXPECT_EQ(scoped, 76u);
}

// Dashes in an identifier become underscores in the command, and just one of the two command lists
// is filled. The dialog manifest is less direct: allow-confirm and deny-ask both act on the
// command message.
TEST(ManifestsTest, PairsEachCommandWithAnAllowAndADenyPermission) {
  const Permission& allow = permission("core:app", "allow-shell-version");
  EXPECT_THAT(allow.allowed_commands, ElementsAre("shell_version"));
  EXPECT_THAT(allow.denied_commands, IsEmpty());
  const Permission& deny = permission("core:window", "deny-set-visible-on-all-workspaces");
  EXPECT_THAT(deny.allowed_commands, IsEmpty());
  EXPECT_THAT(deny.denied_commands, ElementsAre("set_visible_on_all_workspaces"));
  EXPECT_THAT(permission("dialog", "allow-confirm").allowed_commands, ElementsAre("message"));
  EXPECT_THAT(permission("dialog", "deny-ask").denied_commands, ElementsAre("message"));
  // Outside the fs catalogue no set names a deny permission.
  for (const auto& [key, m] : manifests()) {
    if (key == "fs") continue;
    for (const std::string& member : m.default_set.members) {
      EXPECT_FALSE(member.starts_with("deny-")) << key << " " << member;
    }
  }
}

TEST(ManifestsTest, DefaultSetsResolveToTheirCommandsInOrder) {
  const auto core = resolved("core:default");
  // 88 is the sum of the default set sizes of the nine core:* manifests in the table above: 7 + 4
  // + 5 + 22 + 8 + 1 + 11 + 4 + 26. The entries at the two ends show that the order is that of the
  // set's members, not alphabetical.
  ASSERT_EQ(core.size(), 88u);
  EXPECT_EQ(core.front(), "core:path:allow-resolve-directory");
  EXPECT_EQ(core.back(), "core:tray:allow-set-show-menu-on-left-click");
  EXPECT_THAT(
      resolved("core:app:default"),
      ElementsAre("core:app:allow-version", "core:app:allow-name", "core:app:allow-shell-version",
                  "core:app:allow-identifier", "core:app:allow-bundle-type",
                  "core:app:allow-register-listener", "core:app:allow-remove-listener"));
  EXPECT_THAT(resolved("core:webview:default"),
              ElementsAre("core:webview:allow-get-all-webviews",
                          "core:webview:allow-webview-position", "core:webview:allow-webview-size",
                          "core:webview:allow-internal-toggle-devtools"));
  const auto window = resolved("core:window:default");
  ASSERT_EQ(window.size(), 26u);
  // Four positions, both ends among them, sample the order of the 26 entries.
  EXPECT_EQ(window[0], "core:window:allow-get-all-windows");
  EXPECT_EQ(window[9], "core:window:allow-is-focused");
  EXPECT_EQ(window[17], "core:window:allow-title");
  EXPECT_EQ(window[25], "core:window:allow-internal-toggle-maximize");
  // Destroying has to stay out of the default set, so that holding vault:default alone does not
  // grant it.
  EXPECT_THAT(resolved("vault:default"),
              ::testing::Not(::testing::Contains("vault:allow-destroy")));
  EXPECT_THAT(resolved("opener:default"),
              ElementsAre("opener:allow-open-url", "opener:allow-reveal-item-in-dir",
                          "opener:allow-default-urls"));
  // A member of the default set carries this scope, so granting opener:default brings the four URL
  // patterns with it.
  EXPECT_EQ(*permission("opener", "allow-default-urls").scope_allow,
            (ScopeEntries{json{{"url", "mailto:*"}}, json{{"url", "tel:*"}},
                          json{{"url", "http://*"}}, json{{"url", "https://*"}}}));
}

TEST(ManifestsTest, FileSystemCatalogueFollowsItsRulesAndExceptions) {
  // The table above gives fs three default members, yet four permissions come out, because a
  // member that names a set is expanded in place. The last two are what the deny-default set
  // holds.
  EXPECT_THAT(resolved("fs:default"),
              ElementsAre("fs:create-app-specific-dirs", "fs:read-app-specific-dirs-recursive",
                          "fs:deny-webview-data-linux", "fs:deny-webview-data-windows"));
  // These entries hold neither commands nor an allow scope, but they must exist: fs:default
  // resolves to two of them.
  for (const char* empty : {"deny-webview-data-linux", "deny-webview-data-windows", "scope"}) {
    const Permission& p = permission("fs", empty);
    EXPECT_TRUE(p.allowed_commands.empty() && p.denied_commands.empty() &&
                !p.scope_allow.has_value())
        << empty;
  }
  // The pair is not symmetrical here. Allowing write-file also admits open and write, while
  // denying it names write_file alone.
  EXPECT_THAT(permission("fs", "allow-write-file").allowed_commands,
              ElementsAre("write_file", "open", "write"));
  EXPECT_THAT(permission("fs", "deny-write-file").denied_commands, ElementsAre("write_file"));
  EXPECT_THAT(permission("fs", "create-app-specific-dirs").allowed_commands, ElementsAre("mkdir"));
  EXPECT_EQ(permission("fs", "read-all").allowed_commands.size(), 14u);
  // The index form lists a folder by itself, and the plain form adds a wildcard entry after it.
  // Five folders therefore give 5 entries in scope-app-index and 10 in scope-app, where app[9] is
  // the wildcard of the fifth folder.
  EXPECT_EQ(permission("fs", "scope-app-index").scope_allow->size(), 5u);
  EXPECT_EQ(permission("fs", "scope-app-recursive").scope_allow->size(), 10u);
  const ScopeEntries& app = *permission("fs", "scope-app").scope_allow;
  ASSERT_EQ(app.size(), 10u);
  EXPECT_EQ(app[0], (json{{"path", "$APPCONFIG"}}));
  EXPECT_EQ(app[1], (json{{"path", "$APPCONFIG/*"}}));
  EXPECT_EQ(app[9], (json{{"path", "$APPLOG/*"}}));
  EXPECT_EQ(*permission("fs", "scope-video-index").scope_allow,
            (ScopeEntries{json{{"path", "$VIDEO"}}}));
  EXPECT_EQ(permission("fs", "scope-home-recursive").scope_allow->back(),
            (json{{"path", "$HOME/**"}}));
  // Such a set joins a permission for commands with one for paths: read-all says what may be
  // called and scope-home-recursive says where.
  const auto& sets = manifests().at("fs").permission_sets;
  EXPECT_THAT(sets.at("allow-home-read-recursive").members,
              ElementsAre("read-all", "scope-home-recursive"));
  EXPECT_THAT(sets.at("allow-app-meta").members, ElementsAre("read-meta", "scope-app-index"));
  EXPECT_THAT(sets.at("deny-default").members,
              ElementsAre("deny-webview-data-linux", "deny-webview-data-windows"));
}

}  // namespace
}  // namespace kestrovale::shell::acl
