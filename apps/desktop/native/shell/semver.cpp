#include "shell/semver.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>

namespace kestrovale::shell {
namespace {

constexpr std::string_view kInvalidVersion = "invalid semantic version: {}";

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A numeric part: digits without a leading zero, within 64 bits.
std::optional<uint64_t> parse_number(std::string_view text) {
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-]; numeric ones of a pre-release may not
// have a leading zero.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  constexpr std::string_view kAllowed =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-";
  for (;;) {
    const size_t dot = std::min(text.find('.'), text.size());
    const std::string_view part = text.substr(0, dot);
    if (part.empty() || part.find_first_not_of(kAllowed) != std::string_view::npos) return false;
    if (numeric_without_leading_zero && is_digits(part) && part.size() > 1 && part.front() == '0') {
      return false;
    }
    if (dot == text.size()) return true;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

os::Result<SemVer> parse_semver(std::string_view text) {
  const auto invalid = [text] {
    return os::Error::invalid(fmt::format(fmt::runtime(kInvalidVersion), text));
  };
  std::string_view rest = text;
  SemVer version;
  if (const size_t plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = rest.substr(plus + 1);
    if (!valid_identifiers(version.build, false)) return invalid();
    rest = rest.substr(0, plus);
  }
  if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = rest.substr(dash + 1);
    if (!valid_identifiers(version.pre_release, true)) return invalid();
    rest = rest.substr(0, dash);
  }
  uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
  for (size_t i = 0; i < 3; ++i) {
    const size_t dot = i < 2 ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos) return invalid();
    const std::optional<uint64_t> number = parse_number(rest.substr(0, dot));
    if (!number.has_value()) return invalid();
    *parts[i] = *number;
    rest.remove_prefix(std::min(dot + 1, rest.size()));
  }
  return version;
}

std::string to_string(const SemVer& version) {
  std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

}  // namespace kestrovale::shell
