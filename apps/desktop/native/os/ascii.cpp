/*
 * Lifts the header's per-character folds to whole strings and builds case-blind comparisons on
 * them: the prefix and suffix tests cut a slice of the text and leave the verdict to the equality
 * test.
 */
#include "os/ascii.h"

#include <algorithm>

namespace kestrovale::os {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string lower_for_ascii_matching(std::string_view text) {
  constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Near the end substr returns a shorter slice, so a cut-off sequence fails to match and its
    // bytes are copied as they are.
    if (text.substr(at, kKelvinSign.size()) == kKelvinSign) {
      out += 'k';
      at += kKelvinSign.size() - 1;
      continue;
    }
    out += ascii_lower(text[at]);
  }
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
  // The size check comes first because the subtraction would wrap around for a suffix longer than
  // the text.
  return text.size() >= suffix.size() &&
         equals_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace kestrovale::os
