// ASCII case folding for protocol tokens, names and screens whose lists are ASCII: only A-Z and
// a-z change. Unlike std::tolower and std::toupper, the answer never depends on the locale the
// program runs in.
#pragma once

#include <string>
#include <string_view>

namespace kestrovale::os {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// `text` with its ASCII letters and the Kelvin sign (U+212A, which lower-cases to "k") lowered,
// everything else unchanged. Apart from those only the dotted capital I lower-cases into ASCII,
// and as "i" plus a combining dot no ASCII word can match it, so comparing the answer with ASCII
// words gives the same results as full Unicode lower-casing.
std::string lower_for_ascii_matching(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix);

}  // namespace kestrovale::os
