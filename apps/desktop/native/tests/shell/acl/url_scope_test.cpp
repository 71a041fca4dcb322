/*
 * Checks which addresses a window may hand to the opener's open_url command. One test goes the
 * whole way from a capability through resolve_capabilities to an Authority, while the other fills
 * the tables by hand to combine a command's scope with its plugin's global one. Both put their
 * question to url_in_scope.
 */
#include "shell/acl/url_scope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/acl/capabilities.h"
#include "shell/acl/manifests.h"
#include "support/expected_support.h"

namespace kestrovale::shell::acl {
namespace {

using json = nlohmann::ordered_json;
using testing::ErrorIs;

constexpr std::string_view kOpenUrl = "plugin:opener|open_url";

TEST(UrlScopeTest, TheOpenersDefaultScopeOpensMailPhoneAndWebAddressesOnly) {
  const Capability capabilities[] = {{"main", {"opener:default"}}};
  ASSERT_OK_AND_ASSIGN(AuthorityTables tables,
                       resolve_capabilities(builtin_manifests(), capabilities));
  const Authority authority(std::move(tables));
  struct Case {
    const char* url;
    bool want;
  };
  // Addresses are compared as plain text, so a leading space, an upper-case scheme or a missing
  // slash is enough to miss all the patterns.
  const Case cases[] = {
      {"https://a.b/c", true},
      {"http://localhost:3000/", true},
      {"mailto:x@y", true},
      {"tel:+123", true},
      {"HTTPS://a", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://a", false},
      {"https:/a", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_OK_AND_ASSIGN(bool allowed, url_in_scope(authority, "main", kOpenUrl, c.url));
    EXPECT_EQ(allowed, c.want);
  }
  // A window without the grant has no scope at all.
  ASSERT_OK_AND_ASSIGN(bool preview,
                       url_in_scope(authority, "mobile-preview", kOpenUrl, "https://a.b/c"));
  EXPECT_FALSE(preview);
}

TEST(UrlScopeTest, ADeniedEntryWinsAndAMalformedEntryIsAnError) {
  AuthorityTables tables;
  GrantEntry main;
  main.windows.emplace_back("main");
  // The number is arbitrary, but it must equal the key in command_scopes, which is how the grant
  // finds its scope.
  main.scope_id = 7;
  tables.grants[std::string(kOpenUrl)] = {main};
  tables.command_scopes[7] = {{json{{"url", "https://own/*"}}}, {json{{"url", "*/secret"}}}};
  tables.global_scopes["opener"] = {{json{{"url", "https://*"}}}, {json{{"url", "https://bad/*"}}}};
  const Authority authority(std::move(tables));
  struct Case {
    const char* url;
    bool want;
  };
  const Case cases[] = {
      {"https://own/page", true},    {"https://good/", true}, {"https://bad/page", false},
      {"https://own/secret", false}, {"http://own/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_OK_AND_ASSIGN(bool allowed, url_in_scope(authority, "main", kOpenUrl, c.url));
    EXPECT_EQ(allowed, c.want);
  }

  EXPECT_THAT(
      url_pattern(json{{"path", "$HOME"}}),
      ErrorIs(os::ErrorKind::Invalid, R"(scope entry {"path":"$HOME"} has no "url" pattern)"));
  EXPECT_THAT(url_pattern(json("https://*")),
              ErrorIs(os::ErrorKind::Invalid, R"(scope entry "https://*" has no "url" pattern)"));
}

}  // namespace
}  // namespace kestrovale::shell::acl
