/*
 * Splits a pattern at its stars once, then matches a text by pinning the first and last pieces to
 * its ends and searching for the others from left to right between them.
 */
#include "shell/acl/glob.h"

namespace kestrovale::shell::acl {

GlobPattern::GlobPattern(std::string pattern) : pattern_(std::move(pattern)) {
  std::string_view rest = pattern_;
  for (auto star = rest.find('*'); star != std::string_view::npos; star = rest.find('*')) {
    pieces_.emplace_back(rest.substr(0, star));
    rest.remove_prefix(star + 1);
  }
  pieces_.emplace_back(rest);
}

bool GlobPattern::matches(std::string_view text) const {
  if (pieces_.size() == 1) return text == pieces_.front();
  const std::string& first = pieces_.front();
  const std::string& last = pieces_.back();
  // Keeps the two ends from sharing characters: "ab*ba" must not match "aba", which starts with
  // "ab" and ends with "ba" but is shorter than four characters.
  if (text.size() < first.size() + last.size()) return false;
  if (!text.starts_with(first) || !text.ends_with(last)) return false;
  // With stars only, taking each middle piece at its first occurrence never loses a match.
  std::string_view middle = text.substr(first.size(), text.size() - first.size() - last.size());
  for (std::size_t i = 1; i + 1 < pieces_.size(); ++i) {
    const auto at = middle.find(pieces_[i]);
    if (at == std::string_view::npos) return false;
    middle.remove_prefix(at + pieces_[i].size());
  }
  return true;
}

}  // namespace kestrovale::shell::acl
