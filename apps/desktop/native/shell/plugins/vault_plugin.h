// The encrypted-vault plug-in ("vault"): vault files that hold, per client, a key-value store and
// secrets, sealed with AES-256-GCM under a 32-byte key that the application derives from the
// page's password. A vault is opened with an existing file only: this program never creates one.
//
// File: the 8 bytes "KSTRVLT1", a 12-byte nonce, then the JSON content sealed with that nonce
// and the magic as associated data, then the 16-byte tag.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

#include "os/result.h"
#include "shell/plugin.h"

namespace kestrovale::shell {

using VaultKey = std::array<std::uint8_t, 32>;

// Derives the key from a password. May take a while; called on the blocking pool.
using VaultPasswordHash = std::function<VaultKey(std::string_view password)>;

std::unique_ptr<Plugin> make_vault_plugin(VaultPasswordHash password_hash);

// The file bytes for `content` under `key`, with a fresh random nonce.
os::Result<std::string> seal_vault(const nlohmann::ordered_json& content, const VaultKey& key);
// The content of a vault file; Denied when the key is wrong or the file was changed, Invalid
// when it is not a vault file.
os::Result<nlohmann::ordered_json> open_vault(std::string_view sealed, const VaultKey& key);

}  // namespace kestrovale::shell
