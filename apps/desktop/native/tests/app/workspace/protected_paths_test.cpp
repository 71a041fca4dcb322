/*
 * Pins which paths count as protected because of the names in them, given the workspace root they
 * are judged against. A single table covers the rules on file names, folders and words, and then
 * how the root changes what is looked at.
 */
#include "src/workspace/protected_paths.h"

#include <gtest/gtest.h>

namespace kestrovale::app::workspace {
namespace {

// The words match inside longer names, so "tokenizer.ts" is protected for its "token". For a path
// in the workspace only the part below the root is judged, or a project folder called
// "token-service" would protect all of its own files.
TEST(ProtectedPathsTest, ProtectsCredentialFilesFoldersAndSecretWordsBelowTheWorkspaceRoot) {
  struct Case {
    const char* root;
    const char* path;
    bool protected_path;
  };
  constexpr const char* kTokenService = "/w/token-service";
  // Letter case is ignored, but the rules on whole names are exact: ".env.local" falls under them
  // and ".envrc" does not. "server.PEM" counts by its extension, while ".pem" is a name without
  // one. The last row shares the root's text but not its folder, so it is outside and "token" in
  // its folder name counts.
  const Case cases[] = {
      {"/w/app", "/w/app/.env", true},
      {"/w/app", "/w/app/.ENV.Local", true},
      {"/w/app", "/w/app/.envrc", false},
      {"/w/app", "/w/app/env.txt", false},
      {"/w/app", "/w/app/certs/server.PEM", true},
      {"/w/app", "/w/app/key.txt", false},
      {"/w/app", "/w/app/.pem", false},
      {"/w/app", "/w/app/keys/id_ed25519", true},
      {"/w/app", "/w/app/keys/id_ed25519.pub", false},
      {"/w/app", "/w/app/.npmrc", true},
      {"/w/app", "/home/me/.ssh", true},
      {"/w/app", "/home/me/.ssh/known_hosts", true},
      {"/w/app", "/home/me/.sshkeys/a", false},
      {"/w/app", "C:\\Users\\me\\.aws\\credentials", true},
      {"/w/app", "/w/app/.git/config.lock", true},
      {"/w/app", "/w/app/config/secrets", true},
      {"/w/app", "/w/app/src/tokenizer.ts", true},
      {"/w/app", "/w/app/PasswordForm.tsx", true},
      {"/w/app",
       "/w/app/to\xE2\x84\xAA"
       "en.md",
       true},  // a Kelvin sign lower-cases to "k"
      {"/w/app", "/w/app/src/main.ts", false},
      {"/w/app", "/w/app/.env.\xFF", false},  // a name that is not valid UTF-8 is no name
      // The folders that hold the workspace protect nothing in it.
      {kTokenService, "/w/token-service", false},
      {kTokenService, "/w/token-service/src/a.ts", false},
      {"/w/to\xE2\x84\xAA"
       "en-service",
       "/w/to\xE2\x84\xAA"
       "en-service/readme.md",
       false},
      {kTokenService, "/w/token-service/src/deploy-token.ts", true},
      {kTokenService, "/w/token-service/config/secrets/prod.yml", true},
      {kTokenService, "/w/token-service/.env", true},
      // Outside the workspace the whole path counts.
      {kTokenService, "/w/token-service-old/src/a.ts", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_protected_workspace_path(c.path, c.root), c.protected_path);
  }
}

}  // namespace
}  // namespace kestrovale::app::workspace
