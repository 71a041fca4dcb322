#include "shell/acl/capabilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/acl/acl_fixture.h"
#include "support/expected_support.h"

namespace kestrovale::shell::acl {
namespace {

using json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using testing::ErrorIs;

std::vector<std::string> windows_of(const std::vector<GrantEntry>& entries) {
  std::vector<std::string> out;
  for (const GrantEntry& e : entries) {
    EXPECT_EQ(e.windows.size(), 1u);
    EXPECT_TRUE(e.webviews.empty() && !e.scope_id.has_value() && !e.context.remote_url);
    out.push_back(e.windows.front().text());
  }
  return out;
}

TEST(CapabilitiesTest, GivesEachWindowOneEntryPerCommandInCapabilityOrder) {
  const Capability capabilities[] = {
      {"main", {"core:default", "web:default", "core:a:allow-x"}},
      {"second", {"core:a:allow-x", "core:a:allow-y", "web:urls", "core:default"}},
  };
  ASSERT_OK_AND_ASSIGN(AuthorityTables tables,
                       resolve_capabilities(fixture_manifests(), capabilities));
  EXPECT_EQ(tables.manifests.size(), 5u);
  ASSERT_EQ(tables.grants.size(), 3u);
  EXPECT_THAT(windows_of(tables.grants.at("plugin:a|x")), ElementsAre("main", "second"));
  EXPECT_THAT(windows_of(tables.grants.at("plugin:a|y")), ElementsAre("second"));
  EXPECT_THAT(windows_of(tables.grants.at("plugin:web|go")), ElementsAre("main"));
  EXPECT_TRUE(tables.denied.empty());
  EXPECT_TRUE(tables.command_scopes.empty());
  EXPECT_FALSE(tables.has_app_manifest);
  // A scope-only permission feeds its namespace's global scope, once for both windows.
  ASSERT_EQ(tables.global_scopes.size(), 1u);
  EXPECT_EQ(tables.global_scopes.at("web").allow, (ScopeEntries{json{{"url", "https://*"}}}));
  EXPECT_EQ(tables.global_scopes.at("web").deny, (ScopeEntries{json{{"url", "https://bad/*"}}}));
}

TEST(CapabilitiesTest, DeniedCommandsEnterTheDeniedTableOfTheirWindow) {
  const Capability capabilities[] = {{"main", {"core:a:allow-y", "core:a:deny-y"}}};
  ASSERT_OK_AND_ASSIGN(AuthorityTables tables,
                       resolve_capabilities(fixture_manifests(), capabilities));
  EXPECT_THAT(windows_of(tables.denied.at("plugin:a|y")), ElementsAre("main"));
  const Authority authority(std::move(tables));
  EXPECT_FALSE(authority.resolve_access("plugin:a|y", Caller{"main", "main", {}}).has_value());
}

TEST(CapabilitiesTest, RefusesReferencesThatDoNotResolve) {
  struct Case {
    const char* reference;
    const char* want;
  };
  const Case cases[] = {
      {"core:a:allow-z", "unknown permission `core:a:allow-z`"},
      {"nope:default", "unknown permission `nope:default`"},
      {"allow-x", "unknown permission `allow-x`"},
      {"loop:default", "permission reference `loop:one` nests too deeply"},
      {"mixed:both",
       "permission `both` names commands and carries a scope; a grant cannot tie the two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    const Capability capabilities[] = {{"main", {c.reference}}};
    EXPECT_THAT(resolve_capabilities(fixture_manifests(), capabilities),
                ErrorIs(os::ErrorKind::Invalid, c.want));
  }
}

}  // namespace
}  // namespace kestrovale::shell::acl
