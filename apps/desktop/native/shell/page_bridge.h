// The page bridge: the script injected into the app's own top-level documents, and the native
// side's reading of what it sends. The script keeps the per-run invoke key in a closure and sends
// it with every call; any message without the right key, or from a page outside the app's
// origin, is refused before it reaches a handler.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "os/result.h"
#include "shell/invocation.h"

namespace kestrovale::shell {

// The origin every window's page is served from.
inline constexpr std::string_view kAppScheme = "kestrovale-app";
inline constexpr std::string_view kAppOrigin = "kestrovale-app://localhost";
// The script message handler's name: window.webkit.messageHandlers.<name>.
inline constexpr std::string_view kMessageHandlerName = "kestrovale";

// The bridge script for one run, defining window.__KESTROVALE__ (invoke, transformCallback,
// unregisterCallback, and the native side's entry point for callbacks).
std::string bridge_script(std::string_view invoke_key);

// True when `uri` is a page of the app's own origin.
bool is_app_origin(std::string_view uri);

struct BridgeCall {
  std::string command;
  InvokeBody body;
};

// Reads one message of the bridge. A message whose key does not match, or that comes from a page
// outside the app's origin, fails with "Command NAME not allowed by ACL"; a malformed one with a
// short description.
os::Result<BridgeCall> read_bridge_message(std::string_view text, std::string_view invoke_key,
                                           std::string_view page_uri);

// The reply the bridge turns into a resolved value or a rejection with the plain value.
std::string reply_envelope(bool ok, const nlohmann::ordered_json& value);

// Script that hands `payload` to the page's callback `callback_id`. The script is ASCII: the
// characters beyond it are written as escapes in their string literals.
std::string callback_script(std::uint32_t callback_id, const nlohmann::ordered_json& payload);
// The same for a payload already written as JSON text (json_text).
std::string callback_script_of_text(std::uint32_t callback_id, std::string_view payload_text);
// Appends callback_script_of_text(callback_id, payload_text) to `out`.
void append_callback_script_of_text(std::string& out, std::uint32_t callback_id,
                                    std::string_view payload_text);

// The refusal of a call that the page may not make.
std::string not_allowed_by_acl(std::string_view command);

}  // namespace kestrovale::shell
