#include "shell/acl/authority.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/expected_support.h"

namespace kestrovale::shell::acl {
namespace {

using json = nlohmann::ordered_json;
using testing::ErrorIs;

GrantEntry entry(std::vector<std::string> windows, std::vector<std::string> webviews = {},
                 std::optional<std::string> remote = std::nullopt,
                 std::optional<std::uint64_t> scope_id = std::nullopt) {
  GrantEntry e;
  for (std::string& w : windows) e.windows.emplace_back(std::move(w));
  for (std::string& w : webviews) e.webviews.emplace_back(std::move(w));
  if (remote.has_value()) e.context.remote_url.emplace(*remote);
  e.scope_id = scope_id;
  return e;
}

Authority sample_authority() {
  AuthorityTables tables;
  tables.grants["plugin:a|x"] = {entry({"main"}, {}, std::nullopt, 1), entry({"mobile-preview"}),
                                 entry({"*preview"}, {}, std::nullopt, 2)};
  tables.grants["plugin:a|web"] = {entry({}, {"panel"}), entry({"main"}, {}, "https://docs/*")};
  tables.grants["plugin:a|y"] = {entry({"main"})};
  tables.denied["plugin:a|y"] = {entry({"main"})};
  tables.command_scopes[1] = {{json{{"url", "one"}}}, {}};
  tables.command_scopes[2] = {{json{{"url", "two"}}}, {json{{"url", "no"}}}};
  tables.global_scopes["a"] = {{json{{"url", "https://*"}}}, {}};
  return Authority(std::move(tables));
}

TEST(AuthorityTest, AdmitsOnlyMatchingWindowsWebviewsAndOrigins) {
  const Authority authority = sample_authority();
  const CallOrigin local{};
  const CallOrigin docs{false, "https://docs/page"};
  struct Case {
    const char* name;
    const char* command;
    const char* window;
    const char* webview;
    CallOrigin origin;
    std::size_t kept;  // 0: no access
  };
  const Case cases[] = {
      {"main", "plugin:a|x", "main", "main", local, 1},
      {"preview", "plugin:a|x", "mobile-preview", "mobile-preview", local, 2},
      {"capital", "plugin:a|x", "Main", "Main", local, 0},
      {"longer", "plugin:a|x", "main2", "main2", local, 0},
      {"remote page in main", "plugin:a|x", "main", "main", docs, 0},
      {"unknown key", "plugin:a|z", "main", "main", local, 0},
      {"no bar", "plugin:a", "main", "main", local, 0},
      {"webview pattern", "plugin:a|web", "other", "panel", local, 1},
      {"remote entry, local page", "plugin:a|web", "main", "main", local, 0},
      {"remote entry, matching page", "plugin:a|web", "main", "main", docs, 1},
      {"remote entry, other page", "plugin:a|web", "main", "main", {false, "https://x/"}, 0},
      {"denied", "plugin:a|y", "main", "main", local, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto kept = authority.resolve_access(c.command, Caller{c.window, c.webview, c.origin});
    EXPECT_EQ(kept.has_value() ? kept->size() : 0u, c.kept);
  }
}

TEST(AuthorityTest, ScopesOfACallJoinItsEntriesScopesWithItsNamespacesGlobalScope) {
  const Authority authority = sample_authority();
  const CallScopes preview = authority.scopes_for("preview", "plugin:a|x");  // "*preview" only
  EXPECT_EQ(preview.command.allow, (ScopeEntries{json{{"url", "two"}}}));
  EXPECT_EQ(preview.command.deny, (ScopeEntries{json{{"url", "no"}}}));
  EXPECT_EQ(preview.global.allow, (ScopeEntries{json{{"url", "https://*"}}}));
  EXPECT_EQ(authority.scopes_for("main", "plugin:a|x").command.allow,
            (ScopeEntries{json{{"url", "one"}}}));
  const CallScopes refused = authority.scopes_for("other", "plugin:a|x");
  EXPECT_TRUE(refused.command.allow.empty() && refused.global.allow.empty());
  EXPECT_TRUE(authority.global_scope("b").allow.empty());
  EXPECT_EQ(command_namespace("plugin:deep-link|get_current"), "deep-link");
  EXPECT_EQ(command_namespace("get_os_locale"), "");
}

TEST(AuthorityTest, ConvertsAGlobalScopeOnceAndKeepsTheResult) {
  const Authority authority = sample_authority();
  int conversions = 0;
  const std::function<os::Result<std::string>(const json&)> convert =
      [&conversions](const json& e) -> os::Result<std::string> {
    ++conversions;
    return e.at("url").get<std::string>();
  };
  ASSERT_OK_AND_ASSIGN(auto first, authority.global_scope_as<std::string>("a", convert));
  ASSERT_OK_AND_ASSIGN(auto second, authority.global_scope_as<std::string>("a", convert));
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->allow, std::vector<std::string>{"https://*"});
  EXPECT_EQ(conversions, 1);

  const std::function<os::Result<int>(const json&)> failing =
      [&conversions](const json&) -> os::Result<int> {
    ++conversions;
    return os::Error::invalid("bad entry");
  };
  EXPECT_THAT(authority.global_scope_as<int>("a", failing),
              ErrorIs(os::ErrorKind::Invalid, "bad entry"));
  EXPECT_THAT(authority.global_scope_as<int>("a", failing),
              ErrorIs(os::ErrorKind::Invalid, "bad entry"));
  EXPECT_EQ(conversions, 2);
}

TEST(AuthorityTest, ExtraGrantsAddToACopyAndLeaveTheBaseAlone) {
  const Authority base = sample_authority();
  const std::array<std::string_view, 2> commands{"open_window", "eval"};
  const std::array<std::string_view, 1> windows{"main"};
  auto extended = with_extra_grants(base, "test", commands, windows);
  const Caller main{"main", "main", {}};
  EXPECT_TRUE(extended->resolve_access("plugin:test|eval", main).has_value());
  EXPECT_TRUE(extended->resolve_access("plugin:a|x", main).has_value());
  EXPECT_FALSE(
      extended->resolve_access("plugin:test|eval", Caller{"other", "other", {}}).has_value());
  EXPECT_FALSE(base.resolve_access("plugin:test|eval", main).has_value());
}

}  // namespace
}  // namespace kestrovale::shell::acl
