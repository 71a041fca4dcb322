// How the argument readers name a JSON value they did not expect, in the words serde_json uses in
// its "invalid type" and "invalid value" errors, so that every reader, the plug-ins' included,
// words the same value the same way.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace kestrovale::shell {

// `text` between double quotes with the escapes of Rust's Debug form of a string (\0, \t, \r, \n,
// \", \\, \u{hex} for characters that do not print), as serde's messages quote strings.
std::string debug_quoted(std::string_view text);

// "null", "boolean `true`", "integer `5`", "floating point `2.5`" (the shortest round-trip form:
// "1.0", "1e20", "1e-7"), "string \"abc\"" (quoted and escaped as Rust's Debug form prints it),
// "sequence", "map" or "byte array".
std::string describe_json_value(const nlohmann::ordered_json& found);

}  // namespace kestrovale::shell
