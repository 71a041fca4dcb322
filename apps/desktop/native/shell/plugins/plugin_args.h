// Reading the arguments of a plug-in command from the call's JSON object. Every failure is Invalid
// with the text "invalid args `KEY` for command `COMMAND`: " and the reason: "command COMMAND
// missing required key KEY", or "invalid type: FOUND, expected WHAT" (FOUND as
// describe_json_value names it: "null", "integer `5`", "floating point `1e20`", "string \"abc\""
// …). An optional argument that is missing or null reads as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.h"
#include "shell/command_dispatcher.h"

namespace kestrovale::shell::plugin_args {

os::Result<std::string> string(const ShellCall& call, std::string_view key);
os::Result<std::optional<std::string>> optional_string(const ShellCall& call, std::string_view key);
os::Result<std::optional<bool>> optional_bool(const ShellCall& call, std::string_view key);
os::Result<std::uint64_t> unsigned_integer(const ShellCall& call, std::string_view key);
// Any JSON value, null included, that is present.
os::Result<nlohmann::ordered_json> value(const ShellCall& call, std::string_view key);
// An object, or absent (an empty object then).
os::Result<nlohmann::ordered_json> optional_object(const ShellCall& call, std::string_view key);
// Bytes given as a text (its UTF-8 bytes) or as an array of numbers from 0 to 255.
os::Result<std::vector<std::uint8_t>> bytes(const ShellCall& call, std::string_view key);

// The failure for a value under `key` that is present but unusable.
os::Error invalid(const ShellCall& call, std::string_view key, std::string_view reason);
// "invalid type: FOUND, expected WHAT".
std::string invalid_type(const nlohmann::ordered_json& found, std::string_view expected);

// Resolves the call with the value, or rejects it with the error's text.
void reply(const ShellCall& call, os::Result<nlohmann::ordered_json> answer);

}  // namespace kestrovale::shell::plugin_args
