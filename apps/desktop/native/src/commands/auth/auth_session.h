// The durable pieces of a desktop session: the refresh token in the credential store and the
// logout marker file, whose presence means a sign-out was started and the stored token must not be
// used again. Every operation blocks (inter-process calls, file system): call it on the blocking
// pool. Failures are one text each, which the account commands answer unchanged.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "os/credential_store.h"
#include "os/result.h"

namespace kestrovale::app::commands::auth {

struct SessionStorageOptions {
  // Opens the credential store; called at most once per storage object.
  std::function<os::Result<std::shared_ptr<os::CredentialStore>>()> connect =
      os::connect_secret_service;
  os::CredentialEntry entry = {"com.kestrovale.desktop.auth", "refresh-token"};
  // The application's local data folder, which holds the logout marker.
  std::function<os::Result<std::filesystem::path>()> data_dir;  // empty: the user's own
};

class SessionStorage {
 public:
  explicit SessionStorage(SessionStorageOptions options = {});

  os::Result<void> store_refresh_token(std::string_view token);
  // nullopt when no token is stored.
  os::Result<std::optional<std::string>> load_refresh_token();
  // A missing entry counts as cleared.
  os::Result<void> clear_refresh_token();

  os::Result<std::filesystem::path> logout_marker_path() const;
  os::Result<void> write_logout_marker();
  // True when anything (file or folder) exists at the marker's path.
  os::Result<bool> logout_marker_exists() const;
  // A missing marker counts as cleared.
  os::Result<void> clear_logout_marker();

 private:
  // The connected store. The first call connects; its outcome, a failure included, holds for the
  // life of this object, so a store that cannot start is not retried on every command.
  os::Result<std::shared_ptr<os::CredentialStore>> session_credential_entry();

  SessionStorageOptions options_;
  std::once_flag initialized_;
  std::optional<os::Result<std::shared_ptr<os::CredentialStore>>> store_;
};

}  // namespace kestrovale::app::commands::auth
