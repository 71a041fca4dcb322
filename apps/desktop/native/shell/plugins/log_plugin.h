// The log plug-in: writes every log-facade record, at every level and of every target, as one
// text line "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] text" (UTC) to standard output and to a
// size-capped file in the application's log folder. It becomes the process-wide facade logger
// while it initialises.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "os/known_folders.h"
#include "os/time_format.h"
#include "shell/plugin.h"

namespace kestrovale::shell {

struct LogPluginOptions {
  // Empty: os::app_data_dir(context.identifier, folder_env) / "logs". Created when missing.
  std::filesystem::path folder;
  os::FolderEnv folder_env;
  // The file never grows past this: a line that would pass it starts a new, empty file.
  std::uint64_t size_limit = 40'000;
  // Receives each line, '\n' included. Empty: standard output.
  std::function<void(std::string_view line)> stdout_writer;
  // Empty: the system clock.
  std::function<os::SystemTime()> clock;
};

// The plug-in named "log". Its file is `product_name` + ".log", opened for appending; a file of
// size_limit bytes or more is replaced by an empty one at initialisation. initialize() fails
// with the OS error when the folder or the file cannot be created, and with the facade's error
// when a process-wide logger is set already.
std::unique_ptr<Plugin> make_log_plugin(LogPluginOptions options = {});

}  // namespace kestrovale::shell
