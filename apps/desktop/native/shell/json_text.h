// Writing JSON values as text on the hot roads to the pages (events, channel messages), where
// nlohmann's serializer, which decodes every byte of a string, costs more than the rest of the
// delivery.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace kestrovale::shell {

// The same text as value.dump(-1, ' ', false, error_handler_t::replace): compact, non-ASCII
// characters as they are, invalid UTF-8 replaced by U+FFFD. Strings of valid UTF-8 are copied a
// run at a time between the characters that need an escape.
std::string json_text(const nlohmann::ordered_json& value);

// Appends json_text(value) to `out`.
void append_json_text(std::string& out, const nlohmann::ordered_json& value);

// Appends `text` as a JSON string literal (as json_text writes it) when it is valid UTF-8 and
// answers true; otherwise leaves `out` as it was and answers false.
bool append_utf8_json_string(std::string& out, std::string_view text);

// Appends `text`, JSON text, with every character beyond ASCII written as its \u escape (a
// surrogate pair above U+FFFF) and each byte that is not UTF-8 as \ufffd. Beyond ASCII there are
// only the characters of string literals, so a reader gets the same values.
void append_json_text_as_ascii(std::string& out, std::string_view text);

}  // namespace kestrovale::shell
