// The address reader of the library proxy, after the WHATWG URL standard's basic parser for an
// absolute address without a base. Only the special schemes with a host (http, https, ws, wss,
// ftp) are read in full; the proxy refuses every other scheme anyway.
#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "os/ascii.h"
#include "src/commands/library/library_internal.h"

namespace kestrovale::app::commands::library {
namespace {

// A scheme whose addresses parse_web_url reads in full. default_port is kept as text because it is
// compared with the digits of the port after their leading zeros are gone.
struct SpecialScheme {
  std::string_view name;
  std::string_view default_port;
};

constexpr std::array<SpecialScheme, 5> kSpecialSchemes = {{
    {"http", "80"},
    {"https", "443"},
    {"ws", "80"},
    {"wss", "443"},
    {"ftp", "21"},
}};

// Plain range tests: std::isalpha depends on the locale and is undefined for a negative char,
// which a byte of UTF-8 text can be.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading and trailing C0 controls and spaces go; tabs and line breaks go wherever they are.
std::string strip_input(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  // This runs over the whole text before any part is looked for, so a line break inside "ht\ntp"
  // vanishes before the scheme is read, and ".\t./" is already "../" when parse_path checks for
  // dot segments.
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// The percent-encode sets of the standard that a request's address needs, each adding to the one
// before (the fragment is never sent).
enum class EncodeSet { SpecialQuery, Path, Userinfo };

// True when the byte must be escaped. Controls and bytes above "~" are in every set. "%" is in
// none, so an escape already present, such as "%2F", goes through unchanged instead of becoming
// "%252F". The apostrophe is escaped in queries alone.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  constexpr std::string_view kQuery = " \"#<>";
  constexpr std::string_view kPath = "?`{}";
  constexpr std::string_view kUserinfo = "/:;=@[\\]^|";
  const auto has = [c](std::string_view chars) {
    return chars.find(static_cast<char>(c)) != chars.npos;
  };
  switch (set) {
    case EncodeSet::SpecialQuery:
      return has(kQuery) || c == '\'';
    case EncodeSet::Path:
      return has(kQuery) || has(kPath);
    case EncodeSet::Userinfo:
      return has(kQuery) || has(kPath) || has(kUserinfo);
  }
  return true;
}

// Works byte by byte, so a character outside ASCII becomes one escape for each of its UTF-8 bytes:
// "é" gives "%C3%A9". The cast to unsigned keeps such bytes from being formatted as negative
// numbers.
std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (const char raw : text) {
    const auto c = static_cast<unsigned char>(raw);
    if (in_set(c, set)) {
      out += fmt::format("%{:02X}", c);
    } else {
      out.push_back(raw);
    }
  }
  return out;
}

// The digit's value from 0 to 15, or -1 for any other character. ipv4_number also uses it for
// decimal and octal digits and compares the result with its radix.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  const char l = os::ascii_lower(c);
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

// Decodes in a single pass: "%2541" becomes "%41", not "A". A "%" without two hexadecimal digits
// after it stays as it is, and parse_host then refuses the host because "%" is a forbidden
// character there.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Hosts

// One part of an IPv4 address: decimal, octal with a leading "0", or hexadecimal after "0x".
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  // An empty part is no number, which is how ipv4_host refuses "1..2".
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && os::ascii_lower(part[1]) == 'x') {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // Only a bare "0x" gets here with nothing left, and it counts as zero. A lone "0" takes neither
  // prefix branch and is read as decimal.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : part) {
    const int digit = hex_value(c);
    // The digit must also fit the radix: "08" is octal by its prefix, and 8 is no octal digit, so
    // the part is refused.
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Anything this large fails the range check below; stop before it can overflow.
    if (value > 0xFFFF'FFFFull) value = 0x1'0000'0000ull;
  }
  return value;
}

// Returns at least one part, even for empty text, so callers may use back() without a check. "a."
// gives "a" and "". The parts are views into `text`, which has to outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The index runs one past the last character so that the final part is closed by the same branch
  // as the others.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Whether the host is to be read as an IPv4 address: its last label (ignoring one empty last
// label) is all digits or reads as a number.
bool ends_in_a_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Digits count even where they form no valid number. "a.09" has to reach ipv4_host and be
  // refused there; judged by ipv4_number alone, it would pass as an ordinary name.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> ipv4_host(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    auto n = ipv4_number(part);
    if (!n.has_value()) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part may span 5 - n bytes for n parts: below 2^32 when it stands alone, below 2^24
  // with two parts, below 256 with four. The 2^32 at which ipv4_number caps its value fails even
  // the widest limit.
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                     (address >> 8) & 0xFF, address & 0xFF);
}

// The standard's serialisation: lower-case hexadecimal, the first longest run of two or more
// zero pieces written as "::", no embedded IPv4 form.
std::optional<std::string> ipv6_host(std::string_view inner) {
  in6_addr address{};
  if (inet_pton(AF_INET6, std::string(inner).c_str(), &address) != 1) return std::nullopt;
  std::array<unsigned, 8> pieces{};
  for (std::size_t i = 0; i < 8; ++i) {
    pieces[i] = (static_cast<unsigned>(address.s6_addr[2 * i]) << 8) | address.s6_addr[2 * i + 1];
  }
  std::size_t best_start = 8;
  // Starting at 1 keeps a single zero piece from being shortened, and the strict comparison below
  // keeps the first of two equal runs. For 1:0:0:2:0:0:0:3 the run at index 4 with length 3 wins,
  // giving "[1:0:0:2::3]". Without such a run best_start stays 8, which the output loop never
  // meets.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = (j == i) ? i + 1 : j;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // A run after the first piece needs just one ":", because the piece before it has already
      // written its own.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    out += fmt::format("{:x}", pieces[i]);
    if (i != 7) out += ":";
  }
  return out + "]";
}

bool is_forbidden_domain_char(unsigned char c) {
  constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  return c <= 0x1F || c == 0x7F || kForbidden.find(static_cast<char>(c)) != kForbidden.npos;
}

// Turns the host text into the one form that goes into href, or refuses it. Brackets lead to
// ipv6_host, a last label that is a number to ipv4_host, and anything else is a name.
std::optional<std::string> parse_host(std::string_view text) {
  if (text.starts_with('[')) {
    if (!text.ends_with(']')) return std::nullopt;
    // The subtraction cannot wrap: text that begins with "[" and ends with "]" has at least two
    // characters.
    return ipv6_host(text.substr(1, text.size() - 2));
  }
  // Decoding comes before the checks, so they see what the escapes stand for: "%65xample.com"
  // becomes "example.com", while "a%2Fb" turns into "a/b" and is refused for its slash.
  const std::string domain = os::ascii_lower(percent_decode(text));
  if (domain.empty()) return std::nullopt;
  for (const char c : domain) {
    const auto byte = static_cast<unsigned char>(c);
    // Beyond ASCII a browser maps the name through IDNA, which is not done here.
    if (byte > 0x7F || is_forbidden_domain_char(byte)) return std::nullopt;
  }
  if (ends_in_a_number(domain)) return ipv4_host(domain);
  return domain;
}

// ---------------------------------------------------------------------------------------------
// Paths

bool is_single_dot(std::string_view segment) {
  return segment == "." || os::equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
  return segment == ".." || os::equals_ignoring_ascii_case(segment, ".%2e") ||
         os::equals_ignoring_ascii_case(segment, "%2e.") ||
         os::equals_ignoring_ascii_case(segment, "%2e%2e");
}

// The path state of the standard for a special scheme: "/" and "\" separate segments, dot
// segments are resolved as they are met, and a trailing dot segment leaves an empty last one.
std::string parse_path(std::string_view text) {
  // The first separator goes because every segment is written back with its own "/" in front.
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) text.remove_prefix(1);
  std::vector<std::string> segments;
  std::string buffer;
  for (std::size_t i = 0;; ++i) {
    const bool at_end = i == text.size();
    const bool at_separator = !at_end && (text[i] == '/' || text[i] == '\\');
    if (!at_end && !at_separator) {
      // Encoding leaves "%" alone, so "%2e" is still in the buffer in that form when the segment
      // is compared with the dot forms.
      buffer += percent_encode(text.substr(i, 1), EncodeSet::Path);
      continue;
    }
    if (is_double_dot(buffer)) {
      // With nothing left to remove, ".." has no effect: "/../a" is "/a". At the end of the text
      // the empty segment keeps the closing slash, so "/a/b/.." gives "/a/".
      if (!segments.empty()) segments.pop_back();
      if (!at_separator) segments.emplace_back();
    } else if (is_single_dot(buffer)) {
      if (!at_separator) segments.emplace_back();
    } else {
      // Empty segments are kept, so "/a//b" stays "/a//b".
      segments.push_back(buffer);
    }
    buffer.clear();
    if (at_end) break;
  }
  std::string path;
  for (const auto& segment : segments) path += "/" + segment;
  return path.empty() ? "/" : path;
}

}  // namespace

// Cuts the cleaned text from left to right into scheme, authority and rest, then builds href from
// the normalised parts. Callers should use href and path together and not the text they passed in,
// which may spell the same address differently.
std::optional<WebUrl> parse_web_url(std::string_view input) {
  const std::string text = strip_input(input);
  if (text.empty() || !is_alpha(text.front())) return std::nullopt;
  std::size_t colon = 1;
  while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) ||
                                 text[colon] == '+' || text[colon] == '-' || text[colon] == '.')) {
    ++colon;
  }
  if (colon == text.size() || text[colon] != ':') return std::nullopt;

  WebUrl url;
  url.scheme = os::ascii_lower(std::string_view(text).substr(0, colon));
  const auto special = std::find_if(kSpecialSchemes.begin(), kSpecialSchemes.end(),
                                    [&](const SpecialScheme& s) { return s.name == url.scheme; });
  // For any other scheme only `scheme` is filled. The result still has a value, so a caller has to
  // look at the scheme before it uses path or href.
  if (special == kSpecialSchemes.end()) return url;

  std::string_view rest = std::string_view(text).substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);

  const std::size_t authority_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == rest.npos ? std::string_view() : rest.substr(authority_end);

  std::string userinfo;
  // The last "@" separates the host, and earlier ones belong to the credentials: "u@x@h" has the
  // user "u%40x" and the host "h".
  if (const auto at = authority.rfind('@'); at != authority.npos) {
    const std::string_view credentials = authority.substr(0, at);
    const auto split_at = credentials.find(':');
    const std::string username =
        percent_encode(credentials.substr(0, split_at), EncodeSet::Userinfo);
    const std::string password =
        split_at == credentials.npos
            ? std::string()
            : percent_encode(credentials.substr(split_at + 1), EncodeSet::Userinfo);
    if (!username.empty() || !password.empty()) {
      userinfo = username + (password.empty() ? "" : ":" + password) + "@";
    }
    authority.remove_prefix(at + 1);
  }

  // A ":" inside brackets belongs to an IPv6 address; the first one outside starts the port.
  std::size_t port_colon = authority.npos;
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      port_colon = i;
      break;
    }
  }
  const std::string_view host_text = authority.substr(0, port_colon);
  std::string_view port_text =
      port_colon == authority.npos ? std::string_view() : authority.substr(port_colon + 1);
  if (host_text.empty()) return std::nullopt;
  auto host = parse_host(host_text);
  if (!host.has_value()) return std::nullopt;

  std::string port;
  if (!port_text.empty()) {
    if (!std::all_of(port_text.begin(), port_text.end(), is_digit)) return std::nullopt;
    while (port_text.size() > 1 && port_text.front() == '0') port_text.remove_prefix(1);
    if (port_text.size() > 5 || std::stoul(std::string(port_text)) > 65535) return std::nullopt;
    if (port_text != special->default_port) port = ":" + std::string(port_text);
  }

  const std::size_t path_end = rest.find_first_of("?#");
  url.path = parse_path(rest.substr(0, path_end));
  std::string query;
  if (path_end != rest.npos && rest[path_end] == '?') {
    const std::string_view after = rest.substr(path_end + 1);
    // A "?" after the "#" belongs to the fragment, since path_end stops at whichever comes first,
    // and the query itself is cut at the first "#".
    query = "?" + percent_encode(after.substr(0, after.find('#')), EncodeSet::SpecialQuery);
  }
  url.href = url.scheme + "://" + userinfo + *host + port + url.path + query;
  return url;
}

}  // namespace kestrovale::app::commands::library
