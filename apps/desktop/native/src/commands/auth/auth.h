// The account commands: sign-in, registration, password reset, OAuth completion, session
// refresh, the current user and sign-out; and the vault's password-to-key function.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::auth {

// Registers auth_login, auth_register, auth_forgot_password, auth_oauth_complete, auth_refresh,
// auth_me and auth_logout, with the user's credential store and data folder.
void register_auth_commands(Router& router);

// The encrypted vault's 32-byte key for `password` (its bytes as given): Argon2id, version 19,
// m=19456 KiB, t=2, p=1, over a fixed built-in salt. Pure; any thread. A failure of the hashing
// library cannot happen with these inputs and ends the process.
std::array<std::uint8_t, 32> vault_password_hash(std::string_view password);

}  // namespace kestrovale::app::commands::auth
