// Glob patterns over workspace-relative paths written with "/": "*" any run of characters ("/"
// included, so "*.ts" matches at any depth), "?" one character, "[...]" a class ("[!...]" or
// "[^...]" negated, "a-z" ranges), "{a,b}" alternatives, "\" escapes the next character, and
// "**" as a whole component for any number of folders ("**/x", "a/**/b", "a/**"). Matching is
// case-sensitive and covers the whole path.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/result.h"

namespace kestrovale::app::workspace {

class Glob {
 public:
  struct Token {
    enum class Kind { Literal, Any, Star, Class };
    Kind kind = Kind::Literal;
    char32_t literal = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges = {};
  };
  // A token that matches one character (a star: any run), or a fork to several next nodes.
  struct Node {
    bool fork = false;
    Token token = {};
    std::vector<std::size_t> next = {};
  };

  // Fails with Invalid "error parsing glob '<pattern>': <reason>".
  static os::Result<Glob> compile(std::string_view pattern);

  // Runs in time proportional to the pattern's size times the path's length, whatever the
  // pattern: alternatives are followed side by side, never tried one after another.
  bool matches(std::string_view path) const;

 private:
  Glob(std::vector<Node> nodes, std::string required)
      : nodes_(std::move(nodes)), required_(std::move(required)) {}

  // Node 0 starts; the index nodes_.size() is the accepting end.
  std::vector<Node> nodes_;
  // Text that every matching path contains (possibly empty).
  std::string required_;
};

}  // namespace kestrovale::app::workspace
