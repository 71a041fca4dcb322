// The user's folders on Linux: home and the application's data folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "os/result.h"

namespace kestrovale::os {

// Environment and passwd lookups are injectable so that tests need not change the process's
// environment.
struct FolderEnv {
  std::function<const char*(const char*)> getenv;  // empty: the process's own ::getenv
};

// $HOME, else the passwd entry of the current user. NotFound when neither exists.
Result<std::filesystem::path> home_dir(const FolderEnv& env = {});

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
Result<std::filesystem::path> data_home(const FolderEnv& env = {});

// data_home()/identifier, e.g. ~/.local/share/com.kestrovale.desktop. Not created here.
Result<std::filesystem::path> app_data_dir(std::string_view identifier, const FolderEnv& env = {});

}  // namespace kestrovale::os
