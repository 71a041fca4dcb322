// Saving a file in place, for editors that write over the file the user opened: no temporary
// file and no rename, so the file keeps its identity (inode, hard links, owner). Blocks on the
// file system.
#pragma once

#include <filesystem>
#include <string_view>

#include "os/result.h"

namespace kestrovale::os {

// Truncates the existing regular file `path` and writes `bytes` into it. Neither creates the
// file nor follows a link in its last component. Fails with Invalid kNotARegularFile (files.h)
// for a folder, FIFO, socket or device, checked on the opened descriptor before anything is
// truncated; otherwise with the OS error of the failing step. A write that fails midway leaves
// the file truncated or partly written.
Result<void> overwrite_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kestrovale::os
