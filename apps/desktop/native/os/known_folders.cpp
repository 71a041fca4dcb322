/*
 * Resolves folders in a chain, app_data_dir from data_home from home_dir, passing the same
 * FolderEnv down and returning the first error unchanged.
 */
#include "os/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kestrovale::os {
namespace {

const char* read_env(const FolderEnv& env, const char* name) {
  return env.getenv ? env.getenv(name) : std::getenv(name);
}

}  // namespace

Result<std::filesystem::path> home_dir(const FolderEnv& env) {
  if (const char* home = read_env(env, "HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit, hence the fallback size. The strings of `entry`
  // point into this buffer, so it must outlive them.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry yields 0 with `found` null, so both are checked.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return Error::not_found("the home folder could not be determined");
}

Result<std::filesystem::path> data_home(const FolderEnv& env) {
  // An empty or relative value is ignored: "data" falls through to the home folder, "/data" is
  // used.
  if (const char* xdg = read_env(env, "XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  auto home = home_dir(env);
  if (!home.has_value()) return home.error();
  return *home / ".local" / "share";
}

Result<std::filesystem::path> app_data_dir(std::string_view identifier, const FolderEnv& env) {
  auto base = data_home(env);
  if (!base.has_value()) return base.error();
  return *base / std::string(identifier);
}

}  // namespace kestrovale::os
