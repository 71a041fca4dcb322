#include "shell/json_text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "os/utf8.h"

namespace kestrovale::shell {
namespace {

using json = nlohmann::ordered_json;

// For each byte: 0 when it is copied as it is, 'u' for a \u00XX escape, otherwise the letter of
// its short escape. The escapes are nlohmann's: \b \t \n \f \r \" \\ and \u00XX (lower-case hex)
// for the other control characters; DEL and everything above stay as they are.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

constexpr std::string_view kHex = "0123456789abcdef";

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// True when one of the eight bytes of `word` is below `limit` (at most 0x80).
constexpr bool has_byte_below(std::uint64_t word, std::uint64_t limit) {
  return ((word - kOnes * limit) & ~word & kHighBits) != 0;
}

// True when none of the eight bytes at `at` needs an escape or is outside ASCII.
bool plain_ascii_word(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return (word & kHighBits) == 0 && !has_byte_below(word, 0x20) &&
         !has_byte_below(word ^ (kOnes * '"'), 1) && !has_byte_below(word ^ (kOnes * '\\'), 1);
}

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Appends `text` as a JSON string literal; false (and `out` as it was) when `text` is not valid
// UTF-8, which the caller then writes with nlohmann's replacement.
bool append_valid_string(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.push_back('"');
  unsigned char seen = 0;  // every byte or-ed together: the top bit tells of non-ASCII bytes
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Eight plain bytes at a time; the rest one by one.
    while (i + 8 <= text.size() && plain_ascii_word(text.data() + i)) i += 8;
    if (i == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[i]);
    seen |= byte;
    const char escape = kEscapes[byte];
    if (escape == 0) continue;
    out.append(text.data() + run, i - run);
    out.push_back('\\');
    if (escape == 'u') {
      out.append("u00");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(escape);
    }
    run = i + 1;
  }
  if ((seen & 0x80) != 0 && !os::is_valid_utf8(text)) {
    out.resize(start);
    return false;
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
  return true;
}

void append_string(std::string& out, const std::string& text) {
  if (!append_valid_string(out, text)) out += dump(json(text));
}

void append_utf16_escape(std::string& out, char32_t unit) {
  const char escape[] = {'\\',
                         'u',
                         kHex[(unit >> 12) & 0xF],
                         kHex[(unit >> 8) & 0xF],
                         kHex[(unit >> 4) & 0xF],
                         kHex[unit & 0xF]};
  out.append(escape, sizeof escape);
}

}  // namespace

void append_json_text(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, it.key());
        out.push_back(':');
        append_json_text(out, it.value());
      }
      out.push_back('}');
      return;
    }
    case json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        append_json_text(out, element);
      }
      out.push_back(']');
      return;
    }
    case json::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      return;
    default:
      out += dump(value);
      return;
  }
}

// A single character beyond ASCII makes WebKit hold and read a whole page script as two-byte
// text, which costs both processes about twice as much as ASCII does.
void append_json_text_as_ascii(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = os::ascii_run_end(text, 0); i < text.size();
       i = os::ascii_run_end(text, i)) {
    out.append(text.data() + run, i - run);
    const std::size_t length = os::utf8_sequence_length(text, i);
    const char32_t code = length == 0 ? 0xFFFD : os::utf8_code_point(text.substr(i, length));
    if (code > 0xFFFF) {
      append_utf16_escape(out, 0xD800 + ((code - 0x10000) >> 10));
      append_utf16_escape(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      append_utf16_escape(out, code);
    }
    i += length == 0 ? 1 : length;
    run = i;
  }
  out.append(text.data() + run, text.size() - run);
}

bool append_utf8_json_string(std::string& out, std::string_view text) {
  return append_valid_string(out, text);
}

std::string json_text(const json& value) {
  std::string out;
  append_json_text(out, value);
  return out;
}

}  // namespace kestrovale::shell
