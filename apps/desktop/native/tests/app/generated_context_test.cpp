#include "src/generated_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "shell/acl/authority.h"
#include "shell/assets/asset_protocol.h"
#include "shell/command_dispatcher.h"
#include "src/embedded_asset_table.h"

namespace kestrovale::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPolicy =
    "default-src 'self' ipc: http://ipc.localhost; connect-src 'self' ipc: http://ipc.localhost "
    "wss: https:; img-src 'self' data: https: asset: http://asset.localhost; media-src 'self' "
    "asset: http://asset.localhost; font-src 'self' data: asset: http://asset.localhost; "
    "style-src 'self' 'unsafe-inline' asset: http://asset.localhost; script-src 'self' asset: "
    "http://asset.localhost; frame-src 'self' http://localhost:* http://127.0.0.1:*";

const shell::AppContext& context() {
  static const shell::AppContext built =
      generated_context(shell::EmbeddedAssets(embedded_asset_table()));
  return built;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GeneratedContextTest, ThePolicyIsTheFixedText) {
  const std::string& policy = context().config.security.content_security_policy;
  EXPECT_EQ(policy.size(), 431u);
  EXPECT_EQ(policy, kPolicy);
}

TEST(GeneratedContextTest, HoldsTheIdentityPackageAndPluginSettings) {
  const shell::AppConfig& config = context().config;
  EXPECT_EQ(config.product_name, "Kestrovale Desktop");
  EXPECT_EQ(config.identifier, "com.kestrovale.desktop");
  EXPECT_EQ(config.version, (shell::SemVer{0, 1, 20, "", ""}));
  EXPECT_EQ(config.build.dev_url, "http://localhost:1420/");
  EXPECT_EQ(context().package_info.name, "Kestrovale Desktop");
  EXPECT_EQ(context().package_info.package_name, "kestrovale-desktop");
  EXPECT_EQ(context().package_info.version, config.version);
  ASSERT_TRUE(config.plugin_settings("deep-link").has_value());
  EXPECT_EQ(nlohmann::ordered_json::parse(*config.plugin_settings("deep-link")),
            nlohmann::ordered_json::parse(R"({"desktop":{"schemes":["kestrovale"]},"mobile":[]})"));
  EXPECT_EQ(config.plugin_settings("updater"), std::nullopt);
}

TEST(GeneratedContextTest, DeclaresTheMainWindowOnly) {
  ASSERT_EQ(context().config.windows.size(), 1u);
  const shell::WindowConfig& w = context().config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Kestrovale");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1280.0, 820.0));
  EXPECT_EQ(w.min_width, 720.0);
  EXPECT_EQ(w.min_height, 480.0);
  EXPECT_EQ(w.max_width, std::nullopt);
  EXPECT_TRUE(w.create && w.center && w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.focus && w.visible && w.decorations && w.drag_drop_enabled);
  EXPECT_FALSE(w.zoom_hotkeys_enabled || w.incognito || w.fullscreen || w.maximized);
  EXPECT_EQ(w.theme, shell::WindowTheme::Dark);
}

TEST(GeneratedContextTest, TheDefaultIconIsANavyRoundedSquare) {
  const shell::Icon& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  ASSERT_EQ(icon.rgba.size(), 1024u);
  EXPECT_EQ(icon.rgba[3], 0);  // top-left corner: transparent
  const size_t centre = (8 * 16 + 8) * 4;
  EXPECT_THAT(std::vector<uint8_t>(icon.rgba.begin() + centre, icon.rgba.begin() + centre + 4),
              ::testing::ElementsAre(0x14, 0x1e, 0x3c, 0xff));
}

// The table built from the real user-interface build output.
TEST(GeneratedContextTest, TheEmbeddedTableHoldsEveryBuiltFileAndServesTheIndex) {
  const fs::path dist = KESTROVALE_DIST_DIR;
  size_t scripts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = "/" + entry.path().lexically_relative(dist).generic_string();
    SCOPED_TRACE(path);
    EXPECT_EQ(context().assets.get(path), read_file(entry.path()));
    scripts += path.ends_with(".js");
  }
  const shell::AssetResponse response =
      shell::serve_asset(context().assets, context().config.security.content_security_policy, "/");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, read_file(dist / "index.html"));
  ASSERT_EQ(response.headers.size(), 1u);
  const std::string& served = response.headers[0].second;
  size_t hashes = 0;
  for (size_t at = served.find("'sha256-"); at != std::string::npos;
       at = served.find("'sha256-", at + 1)) {
    ++hashes;
  }
  EXPECT_GT(scripts, 0u);
  EXPECT_EQ(hashes, scripts);
}

TEST(GeneratedContextTest, TheAuthorityGrantsBothWindowsTheirCommandsFromLocalPages) {
  ASSERT_NE(context().authority, nullptr);
  const shell::acl::AuthorityTables& tables = context().authority->tables();
  ASSERT_EQ(tables.manifests.size(), 19u);
  size_t permissions = 0;
  for (const auto& [key, manifest] : tables.manifests) permissions += manifest.permissions.size();
  EXPECT_EQ(permissions, 575u);
  EXPECT_EQ(tables.manifests.at("fs").permissions.size(), 140u);
  EXPECT_EQ(tables.manifests.at("fs").permission_sets.size(), 151u);

  // Command keys granted per namespace: to "main", to "mobile-preview".
  std::map<std::string, std::pair<int, int>> per_namespace;
  size_t entries = 0;
  for (const auto& [key, grant] : tables.grants) {
    auto& counts = per_namespace[std::string(shell::acl::command_namespace(key))];
    for (const shell::acl::GrantEntry& entry : grant) {
      ASSERT_EQ(entry.windows.size(), 1u) << key;
      EXPECT_TRUE(entry.webviews.empty() && !entry.scope_id && !entry.context.remote_url) << key;
      (entry.windows[0].text() == "main" ? counts.first : counts.second) += 1;
    }
    EXPECT_EQ(grant.front().windows[0].text(), "main") << key;
    entries += grant.size();
  }
  EXPECT_EQ(tables.grants.size(), 134u);
  EXPECT_EQ(entries, 223u);
  const std::map<std::string, std::pair<int, int>> want{
      {"app", {7, 7}},           {"event", {4, 4}},     {"image", {5, 5}},  {"menu", {22, 22}},
      {"path", {8, 8}},          {"resources", {1, 1}}, {"tray", {11, 11}}, {"webview", {4, 4}},
      {"window", {26, 26}},      {"deep-link", {1, 0}}, {"dialog", {3, 0}}, {"log", {1, 1}},
      {"notification", {16, 0}}, {"opener", {2, 0}},    {"store", {14, 0}}, {"vault", {9, 0}},
  };
  EXPECT_EQ(per_namespace, want);

  EXPECT_TRUE(tables.denied.empty());
  EXPECT_TRUE(tables.command_scopes.empty());
  EXPECT_FALSE(tables.has_app_manifest);
  ASSERT_EQ(tables.global_scopes.size(), 1u);
  const shell::acl::ScopePair& opener = tables.global_scopes.at("opener");
  using json = nlohmann::ordered_json;
  EXPECT_EQ(opener.allow,
            (shell::acl::ScopeEntries{json{{"url", "mailto:*"}}, json{{"url", "tel:*"}},
                                      json{{"url", "http://*"}}, json{{"url", "https://*"}}}));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(GeneratedContextTest, PageCallsAreAdmittedByTheCallingWindowsGrants) {
  shell::CommandDispatcher dispatcher;
  dispatcher.set_authority(context().authority);
  // Every plug-in but the store and the file system takes every command it is handed.
  for (const char* name : {"app", "deep-link", "dialog", "event", "log", "vault", "window"}) {
    dispatcher.add_namespace(name, [](shell::ShellCall& call) {
      call.responder->resolve(call.window_label + " " + call.command);
      return true;
    });
  }
  dispatcher.set_invoke_handler([](shell::Invocation&& call) {
    if (call.command != "get_os_locale") return false;
    call.responder->resolve(call.window_label + " " + call.command);
    return true;
  });
  struct Case {
    const char* window;
    const char* command;
    const char* refusal;  // null: admitted and taken
  };
  const Case cases[] = {
      {"main", "plugin:dialog|open", nullptr},
      {"mobile-preview", "plugin:dialog|open", "Command plugin:dialog|open not allowed by ACL"},
      {"main", "plugin:fs|read_file", "Command plugin:fs|read_file not allowed by ACL"},
      {"mobile-preview", "plugin:fs|read_text_file",
       "Command plugin:fs|read_text_file not allowed by ACL"},
      {"mobile-preview", "plugin:log|log", nullptr},
      {"main", "plugin:window|title", nullptr},
      {"mobile-preview", "plugin:window|title", nullptr},
      {"main2", "plugin:window|title", "Command plugin:window|title not allowed by ACL"},
      {"Main", "plugin:window|title", "Command plugin:window|title not allowed by ACL"},
      {"main", "plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"},
      {"main", "plugin:app|app_show", "Command plugin:app|app_show not allowed by ACL"},
      {"mobile-preview", "plugin:event|emit", nullptr},
      {"main", "plugin:vault|remove_store_record", nullptr},
      {"main", "plugin:vault|destroy", "Command plugin:vault|destroy not allowed by ACL"},
      {"main", "plugin:deep-link|get_current", nullptr},
      {"main", "plugin:deep-link|register", "Command plugin:deep-link|register not allowed by ACL"},
      {"main", "plugin:updater|check", "Command plugin:updater|check not allowed by ACL"},
      {"main", "plugin:dialog", "Command plugin:dialog not allowed by ACL"},
      {"main", "plugin:store|load", "plugin store not found"},
      {"mobile-preview", "plugin:store|load", "Command plugin:store|load not allowed by ACL"},
      {"other", "get_os_locale", nullptr},
      {"main", "no_such_command", "Command no_such_command not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.command);
    std::optional<std::pair<bool, nlohmann::ordered_json>> settled;
    auto responder =
        std::make_shared<shell::Responder>([&settled](bool ok, nlohmann::ordered_json value) {
          settled.emplace(ok, std::move(value));
        });
    dispatcher.dispatch(c.window, shell::BridgeCall{c.command, nlohmann::ordered_json::object()},
                        responder, nullptr);
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(settled->first, c.refusal == nullptr);
    if (c.refusal != nullptr) {
      EXPECT_EQ(settled->second, c.refusal);
    }
  }
}

}  // namespace
}  // namespace kestrovale::app
