// The one tree walker for listings and searches: depth first, each folder's entries right after
// the folder, in the order the file system enumerates them (no sorting). Symbolic links are
// reported as links and never followed. Blocks on the file system.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>

#include "os/files.h"
#include "os/result.h"

namespace kestrovale::os {

struct WalkOptions {
  // Entries directly inside the root have depth 1; folders at max_depth are reported but not
  // entered.
  std::size_t max_depth = std::numeric_limits<std::size_t>::max();
};

// One item of a walk: an entry, or a folder that could not be opened or read to its end (then
// `error` is set and `type` is Directory). A failure to open the root itself has depth 0.
struct WalkEntry {
  std::filesystem::path path;
  std::size_t depth = 0;
  FileType type = FileType::Other;
  std::optional<Error> error;
  // The open folder that holds the entry, valid during the visit only (-1 for the root's
  // failure): reach the entry as its last name relative to this descriptor, so that nothing
  // renamed or swapped above it since the walk opened the folder can redirect the access.
  int folder = -1;
};

// What the visitor wants next: go on; go on without entering this folder; stop the walk.
enum class WalkControl { Continue, Skip, Quit };

using WalkVisitor = std::function<WalkControl(const WalkEntry&)>;

// Walks the tree below `root` (the root itself is not reported). An unreadable folder is
// reported as an error item and the walk goes on with its siblings. Every folder below the root is
// opened from the folder above it without following a link.
void walk_tree(const std::filesystem::path& root, const WalkOptions& options,
               const WalkVisitor& visit);

// The same below the open folder `root` (any descriptor of it, O_PATH too; not taken over), whose
// entries are reported as `shown` joined with their names.
void walk_tree(int root, const std::filesystem::path& shown, const WalkOptions& options,
               const WalkVisitor& visit);

}  // namespace kestrovale::os
