/*
 * Walks a folder tree depth first with an explicit stack of open directory streams instead of
 * recursion. Both entry points open the root and pass it to walk_from, which reads one entry at a
 * time from the top frame, shows it to the visitor and lets enter push a subfolder. The
 * subfolder's entries therefore come next, and the parent's stream resumes where it stood once
 * that frame is popped. One descriptor stays open for each level of the current path.
 */
#include "os/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include "os/os_error.h"

namespace kestrovale::os {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

struct Frame {
  DirPtr dir;
  std::filesystem::path path;
  std::size_t depth;  // of the folder itself
};

// Opens a folder without following a link in its last component (the root excepted: it is the
// caller's own choice). `at` is the folder that holds it, or AT_FDCWD for the root.
Result<DirPtr> open_folder(int at, const std::filesystem::path& name, bool follow) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  const int fd = ::openat(at, name.c_str(), flags);
  if (fd < 0) return os_error(errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // errno is saved before the close, which may overwrite it. The descriptor is closed by hand
    // only here: once fdopendir succeeds, the stream owns it.
    const int err = errno;
    ::close(fd);
    return os_error(err);
  }
  return DirPtr(dir);
}

FileType type_of_entry(DIR* dir, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return FileType::Regular;
    case DT_DIR:
      return FileType::Directory;
    case DT_LNK:
      return FileType::Symlink;
    // Some file systems do not fill in the type, so the entry itself is asked below.
    case DT_UNKNOWN:
      break;
    default:
      return FileType::Other;
  }
  struct stat info {};
  if (::fstatat(::dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // An entry that vanished since it was read ends up here: it is still reported, but never
    // entered.
    return FileType::Other;
  }
  if (S_ISREG(info.st_mode)) return FileType::Regular;
  if (S_ISDIR(info.st_mode)) return FileType::Directory;
  if (S_ISLNK(info.st_mode)) return FileType::Symlink;
  return FileType::Other;
}

// Without this filter "." would be entered again and again, and ".." would lead out of the tree.
bool is_dot_entry(std::string_view name) { return name == "." || name == ".."; }

// Enters the folder `entry` when the visitor and the depth allow it. Answers false to stop.
bool enter(std::vector<Frame>& stack, const WalkEntry& entry, const WalkOptions& options,
           const WalkVisitor& visit) {
  // With max_depth 1 a folder directly in the root has depth 1 and is not entered; 0 gives the
  // same result, as the root's own entries are reported regardless.
  if (entry.type != FileType::Directory || entry.depth >= options.max_depth) return true;
  const int holder = ::dirfd(stack.back().dir.get());
  auto opened = open_folder(holder, entry.path.filename(), false);
  if (!opened.has_value()) {
    const WalkEntry failed{entry.path, entry.depth, FileType::Directory, std::move(opened).error(),
                           holder};
    return visit(failed) != WalkControl::Quit;
  }
  // This may move the frames in memory, so a reference to a frame held by the caller is dead
  // afterwards; walk_from takes `top` anew each round.
  stack.push_back({std::move(opened).value(), entry.path, entry.depth});
  return true;
}

// Walks below the folder `opened`, which is reported as `root`.
void walk_from(Result<DirPtr> opened, const std::filesystem::path& root, const WalkOptions& options,
               const WalkVisitor& visit) {
  if (!opened.has_value()) {
    visit({root, 0, FileType::Directory, std::move(opened).error(), -1});
    return;
  }
  std::vector<Frame> stack;
  stack.push_back({std::move(opened).value(), root, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // only a value cleared beforehand tells them apart.
    errno = 0;
    const dirent* raw = ::readdir(top.dir.get());
    if (raw == nullptr) {
      const int err = errno;
      // Path and depth are copied before the pop destroys the frame that `top` refers to.
      WalkEntry failed{top.path, top.depth, FileType::Directory, std::nullopt, -1};
      stack.pop_back();
      if (err != 0) {
        failed.error = os_error(err);
        if (visit(failed) == WalkControl::Quit) return;
      }
      continue;
    }
    if (is_dot_entry(raw->d_name)) continue;
    const WalkEntry entry{top.path / raw->d_name, top.depth + 1, type_of_entry(top.dir.get(), *raw),
                          std::nullopt, ::dirfd(top.dir.get())};
    const WalkControl control = visit(entry);
    if (control == WalkControl::Quit) return;
    if (control == WalkControl::Skip) continue;
    if (!enter(stack, entry, options, visit)) return;
  }
}

}  // namespace

void walk_tree(const std::filesystem::path& root, const WalkOptions& options,
               const WalkVisitor& visit) {
  walk_from(open_folder(AT_FDCWD, root, true), root, options, visit);
}

void walk_tree(int root, const std::filesystem::path& shown, const WalkOptions& options,
               const WalkVisitor& visit) {
  // Opening "." yields a separate descriptor with its own read position, so closing the stream
  // leaves the caller's `root` open.
  walk_from(open_folder(root, ".", true), shown, options, visit);
}

}  // namespace kestrovale::os
