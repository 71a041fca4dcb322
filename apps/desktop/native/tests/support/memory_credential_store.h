// A credential store in memory, for tests that make the store fail on purpose. Tests of the real
// behaviour use the Secret Service of the private session that scripts/with-keyring starts.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "os/credential_store.h"

namespace kestrovale::testing {

class MemoryCredentialStore : public os::CredentialStore {
 public:
  // Set to make the next and every later call of that kind fail with the error.
  std::optional<os::Error> fail_read;
  std::optional<os::Error> fail_write;
  std::optional<os::Error> fail_remove;

  os::Result<std::string> read(const os::CredentialEntry& entry) override {
    std::lock_guard lock(mutex_);
    if (fail_read.has_value()) return *fail_read;
    auto found = entries_.find(key(entry));
    if (found == entries_.end()) return os::Error::not_found("no entry");
    return found->second;
  }
  os::Result<void> write(const os::CredentialEntry& entry, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    if (fail_write.has_value()) return *fail_write;
    entries_[key(entry)] = std::string(secret);
    return {};
  }
  os::Result<void> remove(const os::CredentialEntry& entry) override {
    std::lock_guard lock(mutex_);
    if (fail_remove.has_value()) return *fail_remove;
    if (entries_.erase(key(entry)) == 0) return os::Error::not_found("no entry");
    return {};
  }

 private:
  static std::pair<std::string, std::string> key(const os::CredentialEntry& entry) {
    return {entry.service, entry.user};
  }
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
};

}  // namespace kestrovale::testing
