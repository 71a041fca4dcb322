// The store plug-in ("store"): key-value files of JSON values that pages load, read, change and
// save by a resource id. Every load of one file gives the same store, so modules of a page that
// share a file see each other's keys and each save writes all of them. Files live in the app data
// folder, written as JSON with two-space indentation through a temporary file and a rename.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "os/known_folders.h"
#include "os/result.h"
#include "shell/plugin.h"

namespace kestrovale::shell {

struct StorePluginOptions {
  // Empty: os::app_data_dir(identifier, folder_env).
  std::filesystem::path folder = {};
  os::FolderEnv folder_env = {};
};

std::unique_ptr<Plugin> make_store_plugin(StorePluginOptions options = {});

// The file that store path `path` names inside `folder`. Invalid when the path is empty,
// absolute, or has a ".." component; "." components are dropped, so "./a.json" and "a.json" name
// one file.
os::Result<std::filesystem::path> store_file_path(const std::filesystem::path& folder,
                                                  std::string_view path);

}  // namespace kestrovale::shell
