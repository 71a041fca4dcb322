#include "os/locale.h"

#include <gtest/gtest.h>

#include <map>

namespace kestrovale::os {
namespace {

TEST(LocaleTest, PreferredUiLanguageTakesTheFirstNamedLanguageInGettextOrder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* want;
  };
  const Case cases[] = {
      {"a LANGUAGE list gives its first entry", {{"LANGUAGE", "fr_CA:en_US"}}, "fr-CA"},
      {"codeset and modifier are dropped", {{"LANG", "de_DE.UTF-8@euro"}}, "de-DE"},
      {"LANGUAGE before LC_ALL before LC_MESSAGES before LANG",
       {{"LANG", "it_IT"}, {"LC_MESSAGES", "pt_BR"}, {"LC_ALL", "es_ES"}, {"LANGUAGE", "nl"}},
       "nl"},
      {"LC_MESSAGES before LANG", {{"LANG", "it_IT"}, {"LC_MESSAGES", "pt_BR.UTF-8"}}, "pt-BR"},
      {"C, POSIX and empty names are skipped",
       {{"LANGUAGE", ":C"}, {"LC_ALL", "POSIX"}, {"LC_MESSAGES", "C.UTF-8"}, {"LANG", "sv_SE"}},
       "sv-SE"},
      {"a skipped entry of the list gives way to the next", {{"LANGUAGE", "C:ja_JP"}}, "ja-JP"},
      {"only C gives the fallback", {{"LANG", "C"}}, "en"},
      {"nothing set gives the fallback", {}, "en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lookup = [&c](std::string_view name) -> std::optional<std::string> {
      auto found = c.env.find(std::string(name));
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(preferred_ui_language(lookup), c.want);
  }
}

}  // namespace
}  // namespace kestrovale::os
