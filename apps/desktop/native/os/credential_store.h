// The operating system's secret store, addressed by service and user name. On Linux it is the
// freedesktop Secret Service (gnome-keyring, KWallet) reached through libsecret; secrets never
// fall back to a plain file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "os/result.h"

namespace kestrovale::os {

struct CredentialEntry {
  std::string service;
  std::string user;
};

// A connected store. Every call blocks on inter-process messages: run it on the blocking pool,
// never on an event-loop worker. Safe to call from several threads at once.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret's bytes as stored. NotFound when the entry does not exist; any other failure is
  // Io with the store's own description.
  virtual Result<std::string> read(const CredentialEntry& entry) = 0;
  // Creates the entry or replaces its secret.
  virtual Result<void> write(const CredentialEntry& entry, std::string_view secret) = 0;
  // NotFound when the entry does not exist.
  virtual Result<void> remove(const CredentialEntry& entry) = 0;
};

// Connects to the Secret Service on the session bus and opens an encrypted transfer session. Io
// with the bus's description when there is no session bus or no Secret Service on it. Blocks.
Result<std::shared_ptr<CredentialStore>> connect_secret_service();

}  // namespace kestrovale::os
