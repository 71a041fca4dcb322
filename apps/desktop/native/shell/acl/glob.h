// Glob patterns of the command authority, matched against window labels, webview labels and
// addresses: "*" stands for any run of characters, "/" included; every other character stands
// for itself. A pattern matches the whole text, case-sensitively.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrovale::shell::acl {

class GlobPattern {
 public:
  explicit GlobPattern(std::string pattern);

  bool matches(std::string_view text) const;
  const std::string& text() const { return pattern_; }

  friend bool operator==(const GlobPattern& a, const GlobPattern& b) {
    return a.pattern_ == b.pattern_;
  }

 private:
  std::string pattern_;
  // The literal runs between the stars, split once when the pattern is compiled.
  std::vector<std::string> pieces_;
};

}  // namespace kestrovale::shell::acl
