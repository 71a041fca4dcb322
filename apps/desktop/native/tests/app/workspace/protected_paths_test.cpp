#include "src/workspace/protected_paths.h"

#include <gtest/gtest.h>

namespace kestrovale::app::workspace {
namespace {

TEST(ProtectedPathsTest, ProtectsCredentialFilesFoldersAndSecretWords) {
  struct Case {
    const char* path;
    bool protected_path;
  };
  const Case cases[] = {
      {"/w/app/.env", true},
      {"/w/app/.ENV.Local", true},
      {"/w/app/.envrc", false},
      {"/w/app/env.txt", false},
      {"/w/app/certs/server.PEM", true},
      {"/w/app/key.txt", false},
      {"/w/app/.pem", false},
      {"/w/app/keys/id_ed25519", true},
      {"/w/app/keys/id_ed25519.pub", false},
      {"/w/app/.npmrc", true},
      {"/home/me/.ssh", true},
      {"/home/me/.ssh/known_hosts", true},
      {"/home/me/.sshkeys/a", false},
      {"C:\\Users\\me\\.aws\\credentials", true},
      {"/w/app/.git/config.lock", true},
      {"/w/app/config/secrets", true},
      {"/w/app/src/tokenizer.ts", true},
      {"/w/app/PasswordForm.tsx", true},
      {"/w/to\xE2\x84\xAA"
       "en-service/readme.md",
       true},  // a Kelvin sign lower-cases to "k"
      {"/w/token-service/src/a.ts", true},
      {"/w/app/src/main.ts", false},
      {"/w/app/.env.\xFF", false},  // a name that is not valid UTF-8 is no name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_protected_workspace_path(c.path), c.protected_path);
  }
}

}  // namespace
}  // namespace kestrovale::app::workspace
