#include "os/known_folders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/expected_support.h"

namespace kestrovale::os {
namespace {

FolderEnv env_of(const std::map<std::string, std::string>& vars) {
  return FolderEnv{.getenv = [vars](const char* name) -> const char* {
    auto found = vars.find(name);
    return found == vars.end() ? nullptr : found->second.c_str();
  }};
}

TEST(KnownFoldersTest, AppDataFollowsXdgDataHomeWhenAbsolute) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    const char* want;
  };
  const Case cases[] = {
      {"xdg absolute", {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}}, "/data/com.x"},
      {"xdg relative is ignored",
       {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}},
       "/home/u/.local/share/com.x"},
      {"xdg empty is ignored",
       {{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}},
       "/home/u/.local/share/com.x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path dir;
    ASSERT_OK_AND_ASSIGN(dir, app_data_dir("com.x", env_of(c.vars)));
    EXPECT_EQ(dir, c.want);
  }
}

TEST(KnownFoldersTest, HomeFallsBackToThePasswdEntry) {
  std::filesystem::path home;
  ASSERT_OK_AND_ASSIGN(home, home_dir(env_of({})));
  EXPECT_TRUE(home.is_absolute()) << home;
}

}  // namespace
}  // namespace kestrovale::os
