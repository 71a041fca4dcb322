// How the argument readers name a JSON value they did not expect, in the words serde_json uses in
// its "invalid type" and "invalid value" errors, so that every reader, the plug-ins' included,
// words the same value the same way.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kestrovale::shell {

// "null", "boolean `true`", "integer `5`", "floating point `2.5`" (the shortest round-trip form:
// "1.0", "1e20", "1e-7"), "string \"abc\"" (quoted and escaped as Rust's Debug form prints it),
// "sequence", "map" or "byte array".
std::string describe_json_value(const nlohmann::ordered_json& found);

}  // namespace kestrovale::shell
