/*
 * Table-driven checks of the path and name guards used by the tools: which paths count as
 * sensitive, which must not be deleted or overwritten, which folder entries are skipped, and how
 * white space is trimmed. The guards get plain strings and no file is created, so the paths need
 * not exist. A null label in a table means that the guard must return no value.
 */
#include <gtest/gtest.h>

#include <string>

#include "src/commands/tools/tools_internal.h"

namespace kestrovale::app::commands::tools {
namespace {

TEST(ToolGuardsTest, LabelsSensitivePathsBelowTheWorkspaceRootAndOthersWhole) {
  struct Case {
    const char* root;
    const char* path;
    const char* label;  // nullptr: not sensitive
  };
  // The root's own name holds "token", so a guard that judged the whole path would label every
  // file below it.
  constexpr const char* kTokenService = "/home/me/code/token-service";
  const Case cases[] = {
      {"/w", "/w/src/.ENV", "environment file"},
      {"/w", "/w/.env.local", "environment file"},
      {"/w", "/w/.envrc", nullptr},
      {"/w", "/w/keys/id_ECDSA", "credential file"},
      {"/w", "/w/keys/server.PEM", "private key or certificate file"},
      {"/w", "/w/.pem", nullptr},
      {"/w", "/home/me/.ssh", "credential configuration path"},
      {"/w", "/home/me/.ssh/known_hosts", "credential configuration path"},
      {"/w", "/w/app/config/secrets", "credential configuration path"},
      {"/w", "/w/.git/config", "credential configuration path"},
      {"/w", "/w/src/tokenizer.rs", "sensitive filename"},
      {"/w", "/w/my-secrets/app/main.ts", "sensitive filename"},
      {"/w", "/w/src/main.rs", nullptr},
      // The folders that hold the workspace protect nothing in it.
      {kTokenService, "/home/me/code/token-service", nullptr},
      {kTokenService, "/home/me/code/token-service/notes.txt", nullptr},
      {"/srv/secret/app", "/srv/secret/app/src/main.ts", nullptr},
      {kTokenService, "/home/me/code/token-service/deploy-token.txt", "sensitive filename"},
      {kTokenService, "/home/me/code/token-service/config/secrets",
       "credential configuration path"},
      {kTokenService, "/home/me/code/token-service/config/secrets/prod.yml",
       "credential configuration path"},
      {kTokenService, "/home/me/code/token-service/.git/config", "credential configuration path"},
      {kTokenService, "/home/me/code/token-service/.env", "environment file"},
      // Outside the workspace the whole path counts.
      {kTokenService, "/home/me/code/token-service-old/notes.txt", "sensitive filename"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The path comes first and the root second, the reverse of the order in Case.
    const auto label = check_sensitive_tool_path(c.path, c.root);
    if (c.label == nullptr) {
      EXPECT_FALSE(label.has_value()) << *label;
    } else {
      EXPECT_EQ(label.value_or("<none>"), c.label);
    }
  }
}

TEST(ToolGuardsTest, LabelsPathsThatMustNotBeDeletedOrOverwritten) {
  struct Case {
    const char* path;
    const char* label;
  };
  // The file name is judged before the folders: package.json inside node_modules gets the manifest
  // label, while index.js beside it gets the folder's. Names are compared with their case, so
  // PACKAGE.JSON gets no label, and .gitignore is not taken for .git.
  const Case cases[] = {
      {"/w/node_modules/x/package.json", "project manifest / lock file"},
      {"/w/node_modules/x/index.js", "node_modules contents"},
      {"/w/node_modules", "node_modules contents"},
      {"/w/.git/HEAD", ".git internals"},
      {"/w/.git", ".git internals"},
      {"/w/Cargo.lock", "project manifest / lock file"},
      {"/w/PACKAGE.JSON", nullptr},
      {"/w/.gitignore", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto label = check_protected_write_path(c.path);
    if (c.label == nullptr) {
      EXPECT_FALSE(label.has_value()) << *label;
    } else {
      EXPECT_EQ(label.value_or("<none>"), c.label);
    }
  }
}

TEST(ToolGuardsTest, SkipsExactlyTheSevenEntryNamesAndTrimsUnicodeSpace) {
  for (const char* name :
       {".git", "dist", "build", ".next", "target", ".DS_Store", "node_modules"}) {
    EXPECT_TRUE(is_ignored_entry_name(name)) << name;
  }
  // Only the exact name counts: another case, a longer name or a shared beginning does not make an
  // entry ignored.
  for (const char* name : {"Build", ".github", "node_modules2", "src"}) {
    EXPECT_FALSE(is_ignored_entry_name(name)) << name;
  }
  EXPECT_EQ(trim_unicode_whitespace(" \t.\n"), ".");
  EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80src\xC2\xA0"), "src");  // ideographic, no-break
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  // The two bytes are one letter, so they must stay together: trimming goes by whole characters,
  // not by single bytes.
  EXPECT_EQ(trim_unicode_whitespace("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace kestrovale::app::commands::tools
