#include "shell/json_description.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace kestrovale::shell {
namespace {

// A float as serde_json prints it in an error (ryu's shortest round-trip form): a decimal with at
// least one fractional digit while the decimal point falls within 16 digits and the value is at
// least 1e-5, otherwise the shortest digits in scientific form without a "+" or leading zeros in
// the exponent: 2.5 → "2.5", 1.0 → "1.0", 1e20 → "1e20", 1e-7 → "1e-7".
std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0) return sign + "0.0";

  // std::to_chars without a precision gives the same shortest digits ryu does.
  std::array<char, 64> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                     std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), written.ptr - buffer.data());
  const std::size_t e = scientific.find('e');
  std::string digits(1, scientific[0]);
  if (e > 1) digits.append(scientific.substr(2, e - 2));
  std::string_view exponent_text = scientific.substr(e + 1);
  const bool negative_exponent = exponent_text.front() == '-';
  exponent_text.remove_prefix(1);  // to_chars always writes the exponent's sign
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (negative_exponent) exponent = -exponent;

  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  if (point >= length && point <= 16) {
    return sign + digits + std::string(point - length, '0') + ".0";
  }
  if (point > 0 && point <= 16) {
    return sign + digits.substr(0, point) + "." + digits.substr(point);
  }
  if (point > -5 && point <= 0) return sign + "0." + std::string(-point, '0') + digits;
  const std::string mantissa = length == 1 ? digits : digits.substr(0, 1) + "." + digits.substr(1);
  return sign + mantissa + "e" + std::to_string(point - 1);
}

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Code points that Rust's Debug form of a string writes as \u{hex}: control, format, separator
// (other than the space), surrogate, private-use and unassigned code points, and characters that
// extend a grapheme (Unicode 17 assignments). The list is exact for ASCII, Latin-1, the general
// punctuation block, private use and the unassigned planes, and covers the common combining
// marks; combining marks of other scripts and scattered unassigned code points print as
// themselves, where Rust would escape them.
constexpr std::array kEscapedCodePoints{
    CodePointRange{0x0000, 0x001F},   CodePointRange{0x007F, 0x00A0},
    CodePointRange{0x00AD, 0x00AD},   CodePointRange{0x0300, 0x036F},
    CodePointRange{0x0600, 0x0605},   CodePointRange{0x061C, 0x061C},
    CodePointRange{0x06DD, 0x06DD},   CodePointRange{0x070F, 0x070F},
    CodePointRange{0x1680, 0x1680},   CodePointRange{0x180E, 0x180E},
    CodePointRange{0x1AB0, 0x1AFF},   CodePointRange{0x1DC0, 0x1DFF},
    CodePointRange{0x2000, 0x200F},   CodePointRange{0x2028, 0x202F},
    CodePointRange{0x205F, 0x206F},   CodePointRange{0x20D0, 0x20FF},
    CodePointRange{0x3000, 0x3000},   CodePointRange{0xD800, 0xF8FF},
    CodePointRange{0xFDD0, 0xFDEF},   CodePointRange{0xFE00, 0xFE0F},
    CodePointRange{0xFE20, 0xFE2F},   CodePointRange{0xFEFF, 0xFEFF},
    CodePointRange{0xFFF0, 0xFFFB},   CodePointRange{0xFFFE, 0xFFFF},
    CodePointRange{0x1FFFE, 0x1FFFF}, CodePointRange{0x2FA1E, 0x2FFFF},
    CodePointRange{0x3134B, 0x3134F}, CodePointRange{0x3347A, 0x10FFFF},
};

bool is_escaped(char32_t c) {
  return std::any_of(kEscapedCodePoints.begin(), kEscapedCodePoints.end(),
                     [c](const CodePointRange& r) { return c >= r.first && c <= r.last; });
}

// Decodes the UTF-8 sequence at text[at]; a malformed byte reads as U+FFFD and is skipped alone.
char32_t next_code_point(std::string_view text, std::size_t& at, std::size_t& width) {
  const auto lead = static_cast<unsigned char>(text[at]);
  width = lead < 0x80           ? 1
          : (lead >> 5) == 0x6  ? 2
          : (lead >> 4) == 0xE  ? 3
          : (lead >> 3) == 0x1E ? 4
                                : 0;
  if (width == 0 || at + width > text.size()) {
    width = 1;
    return 0xFFFD;
  }
  char32_t c = width == 1 ? lead : lead & (0x7F >> width);
  for (std::size_t i = 1; i < width; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next >> 6) != 0x2) {
      width = 1;
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  return c;
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    std::size_t width = 0;
    const char32_t c = next_code_point(text, at, width);
    switch (c) {
      case U'\0':
        out += "\\0";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      default:
        if (is_escaped(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else if (c == 0xFFFD && width == 1) {
          out += "\xEF\xBF\xBD";
        } else {
          out.append(text.substr(at, width));
        }
    }
    at += width;
  }
  out += '"';
  return out;
}

// serde_json names null "null" where serde itself would say "unit value": serde_json's error type
// prints Unexpected::Unit as "null" and Unexpected::Float through ryu, and all other kinds with
// serde's own Display.
std::string describe_json_value(const nlohmann::ordered_json& found) {
  switch (found.type()) {
    case nlohmann::ordered_json::value_t::boolean:
      return fmt::format("boolean `{}`", found.get<bool>());
    case nlohmann::ordered_json::value_t::number_unsigned:
      return fmt::format("integer `{}`", found.get<std::uint64_t>());
    case nlohmann::ordered_json::value_t::number_integer:
      return fmt::format("integer `{}`", found.get<std::int64_t>());
    case nlohmann::ordered_json::value_t::number_float:
      return fmt::format("floating point `{}`", format_float(found.get<double>()));
    case nlohmann::ordered_json::value_t::string:
      return "string " + debug_quoted(found.get_ref<const std::string&>());
    case nlohmann::ordered_json::value_t::array:
      return "sequence";
    case nlohmann::ordered_json::value_t::object:
      return "map";
    case nlohmann::ordered_json::value_t::binary:
      return "byte array";
    case nlohmann::ordered_json::value_t::null:
    case nlohmann::ordered_json::value_t::discarded:
      return "null";
  }
  return "null";
}

}  // namespace kestrovale::shell
