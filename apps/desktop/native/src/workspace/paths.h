// Confinement of workspace-relative paths: every path that the editor or an agent's tool names is
// turned into a WorkspacePath, which lies inside the open workspace once every symbolic link has
// been followed. Shared by the workspace commands and the tools; each caller words the failures
// itself.
//
// Candidates are relative to the workspace root. Both "/" and "\" separate components, and a
// leading drive letter ("C:x", "C:\x") counts as absolute, as on Windows: this only ever refuses
// more. A "..", anywhere, is refused even when the path would stay inside.
//
// Failures, by kind:
//   Denied   - outside the workspace (an absolute or escaping candidate, or a link leading out);
//   NotFound - the candidate is unusable (empty, only "." steps, holds NUL) or does not exist;
//   Io       - the workspace root itself cannot be canonicalised; os_errno and text are the OS
//              error's.
// The resolvers create, open and change nothing: they only canonicalise, anew on every call.
// They block on the file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"

namespace kestrovale::app::workspace {

enum class CandidateClass { Relative, Escaping, Unusable };

// Looks at the text only.
CandidateClass classify_candidate_path(std::string_view candidate);

// A path proven to lie inside the canonical workspace root. Only the resolvers below make one.
class WorkspacePath {
 public:
  // The resolved path: canonical from resolve_workspace_path, the canonical root joined with the
  // candidate's names from resolve_workspace_target_path.
  const std::filesystem::path& path() const { return path_; }
  // The canonical workspace root.
  const std::filesystem::path& root() const { return root_; }

 private:
  friend os::Result<WorkspacePath> resolve_workspace_path(std::string_view root,
                                                          std::string_view candidate);
  friend os::Result<WorkspacePath> resolve_workspace_target_path(std::string_view root,
                                                                 std::string_view candidate);
  WorkspacePath(std::filesystem::path root, std::filesystem::path path)
      : root_(std::move(root)), path_(std::move(path)) {}

  std::filesystem::path root_;
  std::filesystem::path path_;
};

// For a path that must exist: answers its canonical form.
os::Result<WorkspacePath> resolve_workspace_path(std::string_view root, std::string_view candidate);

// For a path that may not exist yet (a file or folder about to be made): the nearest existing
// ancestor must lie inside the root; answers the canonical root joined with the candidate's
// names, not canonicalised, also when it exists.
os::Result<WorkspacePath> resolve_workspace_target_path(std::string_view root,
                                                        std::string_view candidate);

// True when `path` is `root` or lies below it, compared component by component.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

// The part of `path` below the canonical `root` as text, "/"-separated, with invalid UTF-8
// replaced by U+FFFD; empty for the root itself; nothing when `path` is not under `root`.
std::optional<std::string> strip_workspace_root(const std::filesystem::path& path,
                                                const std::filesystem::path& root);

}  // namespace kestrovale::app::workspace
