#include "os/locale.h"

#include <algorithm>
#include <cstdlib>

namespace kestrovale::os {
namespace {

constexpr std::string_view kFallbackLanguage = "en";
// The order in which gettext consults them for message texts.
constexpr std::string_view kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// "de_DE.UTF-8@euro" → "de-DE"; nullopt for a name that names no language.
std::optional<std::string> language_tag(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

}  // namespace

std::string preferred_ui_language(const EnvLookup& lookup) {
  for (std::string_view variable : kVariables) {
    const std::optional<std::string> value = lookup(variable);
    if (!value.has_value()) continue;
    std::string_view rest = *value;
    while (true) {
      const std::size_t colon = rest.find(':');
      if (auto tag = language_tag(rest.substr(0, colon))) return *tag;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return std::string(kFallbackLanguage);
}

std::string preferred_ui_language() {
  return preferred_ui_language([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace kestrovale::os
