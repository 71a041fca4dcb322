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

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix);

}  // namespace kestrovale::os
