// The user's interface language, as the environment's locale variables give it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrovale::os {

// Answers the value of an environment variable, or nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The first language named by LANGUAGE (a colon-separated list), LC_ALL, LC_MESSAGES or LANG, in
// that order, as a BCP 47 style tag: "de_DE.UTF-8" gives "de-DE", "fr_CA:en_US" gives "fr-CA".
// The codeset and modifier are dropped; "C", "POSIX" and empty names are skipped. "en" when no
// variable names a language. Pure; any thread.
std::string preferred_ui_language(const EnvLookup& lookup);

// The same over the process's environment.
std::string preferred_ui_language();

}  // namespace kestrovale::os
