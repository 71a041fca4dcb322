// Paths that usually hold credentials: environment files, private keys and certificates,
// registry credentials, SSH, cloud and GnuPG folders, the repository's git configuration, and
// anything whose path mentions a password, a secret or a token. The workspace commands never show,
// save or list them. The tests look at the text only and read nothing from the file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrovale::app::workspace {

// The texts that path tests compare, derived from an absolute path. A path inside the workspace
// is judged by its part below the root, written as if the root were "/": the folders that hold the
// workspace (a project in ~/code/token-service, say) protect nothing in it, while
// ".../config/secrets/x" or "deploy-token.txt" inside it stay protected. Any other path is judged
// whole.
struct PathTexts {
  // The whole path as UTF-8 (invalid sequences replaced by U+FFFD), every "\" turned into "/",
  // lower-cased.
  std::string path;
  // The final component, lower-cased; empty when there is none or it is not valid UTF-8.
  std::string name;
  // After the last "." of the final component, unless that dot is its first character or the
  // component is ".."; ASCII letters lower-cased; absent for a component that is not valid UTF-8.
  std::optional<std::string> extension;
};

// The texts of `path` judged below the canonical workspace `root` (see above); for the root itself
// they are those of "/".
PathTexts path_texts(const std::filesystem::path& path, const std::filesystem::path& root);

// True when `path`, the absolute path about to be used, is protected. Judged below the canonical
// workspace `root` when it lies inside it, whole otherwise.
bool is_protected_workspace_path(const std::filesystem::path& path,
                                 const std::filesystem::path& root);

}  // namespace kestrovale::app::workspace
