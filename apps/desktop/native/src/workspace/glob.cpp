#include "src/workspace/glob.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace kestrovale::app::workspace {
namespace {

using Token = Glob::Token;

constexpr std::string_view kParseError = "error parsing glob '{}': {}";
constexpr std::string_view kUnclosedClass = "unclosed character class; missing ']'";
constexpr std::string_view kInvalidRange = "invalid range; '{}' > '{}'";
constexpr std::string_view kDanglingEscape = "dangling '\\'";
constexpr std::string_view kNestedAlternates = "nested alternate groups are not allowed";
constexpr std::string_view kUnclosedAlternates =
    "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)";
constexpr std::string_view kUnopenedAlternates =
    "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)";

// Decodes valid UTF-8 (pattern texts and lossily decoded paths are both valid).
std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(c);
    i += length;
  }
  return out;
}

std::string encode(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

Token literal(char32_t c) { return Token{Token::Kind::Literal, c}; }
Token star() { return Token{Token::Kind::Star}; }

using Sequence = std::vector<Token>;
// One place of the pattern: a choice between token sequences (most often one sequence of one
// token).
using Item = std::vector<Sequence>;

class Parser {
 public:
  explicit Parser(std::u32string pattern) : pattern_(std::move(pattern)) {}

  os::Result<std::vector<Item>> parse() {
    while (at_ < pattern_.size()) {
      if (auto failed = step(); failed.has_value()) return os::Error::invalid(std::move(*failed));
    }
    if (in_group_) return os::Error::invalid(std::string(kUnclosedAlternates));
    return std::move(items_);
  }

 private:
  // Parses one element; a failure answers the reason.
  std::optional<std::string> step() {
    const char32_t c = pattern_[at_++];
    switch (c) {
      case U'?':
        push(Token{Token::Kind::Any});
        return std::nullopt;
      case U'*':
        parse_star();
        return std::nullopt;
      case U'[':
        return parse_class();
      case U'\\':
        if (at_ >= pattern_.size()) return std::string(kDanglingEscape);
        push(literal(pattern_[at_++]));
        return std::nullopt;
      case U'{':
        if (in_group_) return std::string(kNestedAlternates);
        in_group_ = true;
        items_.push_back({Sequence{}});
        return std::nullopt;
      case U'}':
        if (!in_group_) return std::string(kUnopenedAlternates);
        in_group_ = false;
        return std::nullopt;
      case U',':
        if (in_group_) {
          items_.back().emplace_back();
        } else {
          push(literal(c));
        }
        return std::nullopt;
      default:
        push(literal(c));
        return std::nullopt;
    }
  }

  // "**" as a whole component stands for any number of folders; anywhere else it is a "*".
  void parse_star() {
    if (at_ >= pattern_.size() || pattern_[at_] != U'*') {
      push(star());
      return;
    }
    ++at_;
    const bool at_start = at_ == 2;
    const bool after_separator = at_ >= 3 && pattern_[at_ - 3] == U'/';
    const bool before_separator = at_ < pattern_.size() && pattern_[at_] == U'/';
    if (!in_group_ && (at_start || after_separator) && before_separator) {
      ++at_;  // "**/" at the start, "/**/" inside: nothing, or any run that ends with "/"
      items_.push_back({Sequence{}, Sequence{star(), literal(U'/')}});
      return;
    }
    push(star());  // "**" alone, "/**" at the end, or two stars inside a name
  }

  std::optional<std::string> parse_class() {
    Token token{Token::Kind::Class};
    if (at_ < pattern_.size() && (pattern_[at_] == U'!' || pattern_[at_] == U'^')) {
      token.negated = true;
      ++at_;
    }
    for (bool first = true;; first = false) {
      if (at_ >= pattern_.size()) return std::string(kUnclosedClass);
      const char32_t c = pattern_[at_++];
      if (c == U']' && !first) break;
      const bool range =
          at_ + 1 < pattern_.size() && pattern_[at_] == U'-' && pattern_[at_ + 1] != U']';
      if (!range) {
        token.ranges.emplace_back(c, c);
        continue;
      }
      const char32_t end = pattern_[at_ + 1];
      at_ += 2;
      if (c > end) return fmt::format(fmt::runtime(kInvalidRange), encode(c), encode(end));
      token.ranges.emplace_back(c, end);
    }
    push(std::move(token));
    return std::nullopt;
  }

  // Appends to the alternative being written inside braces, else as a place of its own.
  void push(Token token) {
    if (in_group_) {
      items_.back().back().push_back(std::move(token));
    } else {
      items_.push_back({Sequence{std::move(token)}});
    }
  }

  std::u32string pattern_;
  std::size_t at_ = 0;
  std::vector<Item> items_;
  bool in_group_ = false;
};

// Lays the items out as nodes: a single sequence in a row; a choice as a fork to the start of
// each alternative, every alternative (an empty one through the fork itself) running on to the
// node after the choice.
std::vector<Glob::Node> build_nodes(const std::vector<Item>& items) {
  std::vector<Glob::Node> nodes;
  std::vector<std::size_t> open_ends;  // nodes whose `next` is the node added next
  const auto link_to_next = [&nodes, &open_ends] {
    for (std::size_t end : open_ends) nodes[end].next.push_back(nodes.size());
    open_ends.clear();
  };
  const auto add_sequence = [&nodes](const Sequence& tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i > 0) nodes.back().next.push_back(nodes.size());
      nodes.push_back(Glob::Node{false, tokens[i]});
    }
    return nodes.size() - 1;
  };
  for (const Item& item : items) {
    link_to_next();
    if (item.size() == 1 && !item.front().empty()) {
      open_ends.push_back(add_sequence(item.front()));
      continue;
    }
    const std::size_t fork = nodes.size();
    nodes.push_back(Glob::Node{true});
    for (const Sequence& alternative : item) {
      if (alternative.empty()) {
        open_ends.push_back(fork);
        continue;
      }
      nodes[fork].next.push_back(nodes.size());
      open_ends.push_back(add_sequence(alternative));
    }
  }
  link_to_next();
  return nodes;
}

// The longest run of characters that every match holds one after another: the literal tokens of
// consecutive places that offer a single alternative. A path without it cannot match, which
// settles most paths with one substring search.
std::string required_literal(const std::vector<Item>& items) {
  std::u32string best;
  std::u32string run;
  const auto end_run = [&best, &run] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  for (const Item& item : items) {
    if (item.size() != 1) {
      end_run();
      continue;
    }
    for (const Token& token : item.front()) {
      if (token.kind == Token::Kind::Literal) {
        run.push_back(token.literal);
      } else {
        end_run();
      }
    }
  }
  end_run();
  std::string out;
  for (char32_t c : best) out += encode(c);
  return out;
}

bool matches_one(const Token& token, char32_t c) {
  switch (token.kind) {
    case Token::Kind::Literal:
      return token.literal == c;
    case Token::Kind::Any:
    case Token::Kind::Star:
      return true;
    case Token::Kind::Class: {
      bool inside = false;
      for (const auto& [low, high] : token.ranges) inside = inside || (c >= low && c <= high);
      return inside != token.negated;
    }
  }
  return false;
}

// Adds `state` and every node reachable from it without reading a character: through forks, and
// past a star, which may match nothing.
void add_state(const std::vector<Glob::Node>& nodes, std::size_t state, std::vector<char>& active) {
  if (active[state]) return;
  active[state] = 1;
  if (state == nodes.size()) return;
  const Glob::Node& node = nodes[state];
  if (node.fork || node.token.kind == Token::Kind::Star) {
    for (std::size_t next : node.next) add_state(nodes, next, active);
  }
}

}  // namespace

os::Result<Glob> Glob::compile(std::string_view pattern) {
  auto parsed = Parser(decode(pattern)).parse();
  if (!parsed.has_value()) {
    return os::Error::invalid(
        fmt::format(fmt::runtime(kParseError), pattern, std::move(parsed).error().text));
  }
  return Glob(build_nodes(*parsed), required_literal(*parsed));
}

bool Glob::matches(std::string_view path) const {
  if (path.find(required_) == std::string_view::npos) return false;
  std::vector<char> active(nodes_.size() + 1, 0);
  std::vector<char> next(nodes_.size() + 1, 0);
  add_state(nodes_, 0, active);
  for (const char32_t c : decode(path)) {
    std::fill(next.begin(), next.end(), 0);
    for (std::size_t state = 0; state < nodes_.size(); ++state) {
      const Node& node = nodes_[state];
      if (!active[state] || node.fork || !matches_one(node.token, c)) continue;
      if (node.token.kind == Token::Kind::Star) {
        add_state(nodes_, state, next);  // a star goes on matching
      } else {
        for (std::size_t following : node.next) add_state(nodes_, following, next);
      }
    }
    active.swap(next);
  }
  return active[nodes_.size()] != 0;
}

}  // namespace kestrovale::app::workspace
