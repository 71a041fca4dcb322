// Confinement of workspace-relative paths: every path that the editor or an agent's tool names is
// turned into a WorkspacePath, which lies inside the open workspace once every symbolic link has
// been followed, and which is reached only beneath the workspace root's descriptor. Shared by the
// workspace commands and the tools; each caller words the failures itself.
//
// Candidates are relative to the workspace root. Both "/" and "\" separate components, and a
// leading drive letter ("C:x", "C:\x") counts as absolute, as on Windows: this only ever refuses
// more. A "..", anywhere, is refused even when the path would stay inside.
//
// Failures, by kind:
//   Denied   - outside the workspace (an absolute or escaping candidate, or a link leading out);
//   NotFound - the candidate is unusable (empty, only "." steps, holds NUL) or does not exist;
//   Io       - the workspace root itself cannot be canonicalised or opened; os_errno and text are
//              the OS error's.
// The resolvers create and change nothing. Everything here blocks on the file system.
#pragma once

#include <fcntl.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"
#include "os/unique_fd.h"

namespace kestrovale::app::workspace {

enum class CandidateClass { Relative, Escaping, Unusable };

// Looks at the text only.
CandidateClass classify_candidate_path(std::string_view candidate);

// The workspace root of one call: canonicalised and opened once, then shared by every path
// resolved in it. Copies share the descriptor.
class WorkspaceRoot {
 public:
  // Canonicalises `text` and opens the folder. A failure is kept rather than returned: each
  // resolver answers it first, so that a caller reports it at its own step.
  static WorkspaceRoot open(std::string_view text);

  // The Io error met while opening, or nothing.
  const std::optional<os::Error>& failure() const { return failure_; }
  // The canonical root; empty after a failure.
  const std::filesystem::path& path() const { return path_; }
  // An O_PATH descriptor of the root; -1 after a failure.
  int fd() const { return fd_ ? fd_->get() : -1; }

 private:
  WorkspaceRoot() = default;

  std::filesystem::path path_;
  std::shared_ptr<const os::UniqueFd> fd_;
  std::optional<os::Error> failure_;
};

// A path proven to lie inside the canonical workspace root. Only the resolvers below make one.
//
// Access goes through open(), open_parent() and create_directories(), which reach the path only
// beneath the root's descriptor (openat2 with RESOLVE_BENEATH), never by its full name: a folder
// renamed or swapped for a link after the path was resolved cannot lead the access outside.
class WorkspacePath {
 public:
  // The resolved path: canonical from resolve_workspace_path, the canonical root joined with the
  // candidate's names from resolve_workspace_target_path.
  const std::filesystem::path& path() const { return path_; }
  // The canonical workspace root.
  const std::filesystem::path& root() const { return root_.path(); }
  // The last name of the path (empty for the root itself).
  std::filesystem::path name() const { return path_.filename(); }

  // Opens the path with `flags` (O_CLOEXEC added). A canonical path is reached by its own names
  // with no link followed, so a link swapped in since it was resolved fails (ELOOP) instead of
  // being followed. A target path has its links followed first, as a canonical path check
  // does; they must still lead inside the root (EXDEV otherwise). A missing path fails with
  // ENOENT.
  os::Result<os::UniqueFd> open(int flags) const;
  // Opens the folder that holds the path the same way, with `flags` (by default as a folder to
  // work in with the "_at" functions of os/files.h).
  os::Result<os::UniqueFd> open_parent(int flags = O_PATH | O_DIRECTORY) const;
  // Creates the folder holding the path (with `including_self` the path itself as well) and its
  // missing ancestors, each one inside the one above it. Existing folders are no error.
  os::Result<void> create_directories(bool including_self) const;

 private:
  friend os::Result<WorkspacePath> resolve_workspace_root(const WorkspaceRoot& root);
  friend os::Result<WorkspacePath> resolve_workspace_path(const WorkspaceRoot& root,
                                                          std::string_view candidate);
  friend os::Result<WorkspacePath> resolve_workspace_target_path(const WorkspaceRoot& root,
                                                                 std::string_view candidate);
  WorkspacePath(WorkspaceRoot root, std::filesystem::path path, bool canonical)
      : root_(std::move(root)), path_(std::move(path)), canonical_(canonical) {}

  os::Result<os::UniqueFd> open_path(const std::filesystem::path& path, int flags) const;

  WorkspaceRoot root_;
  std::filesystem::path path_;
  bool canonical_ = true;
};

// The workspace root itself, as a canonical path.
os::Result<WorkspacePath> resolve_workspace_root(const WorkspaceRoot& root);

// For a path that must exist: answers its canonical form.
os::Result<WorkspacePath> resolve_workspace_path(const WorkspaceRoot& root,
                                                 std::string_view candidate);

// For a path that may not exist yet (a file or folder about to be made): the nearest existing
// ancestor must lie inside the root; answers the canonical root joined with the candidate's
// names, not canonicalised, also when it exists. A name on the way that exists but leads nowhere
// (a dangling link) is Denied when following it would leave the root, whether or not its target
// exists, so that the answer tells nothing about what lies outside.
os::Result<WorkspacePath> resolve_workspace_target_path(const WorkspaceRoot& root,
                                                        std::string_view candidate);

// True when `path` is `root` or lies below it, compared component by component.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

// The part of `path` below the canonical `root` as text, "/"-separated, with invalid UTF-8
// replaced by U+FFFD; empty for the root itself; nothing when `path` is not under `root`.
std::optional<std::string> strip_workspace_root(const std::filesystem::path& path,
                                                const std::filesystem::path& root);

}  // namespace kestrovale::app::workspace
