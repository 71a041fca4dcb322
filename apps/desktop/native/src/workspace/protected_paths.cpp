/*
 * Decides whether a workspace path is off limits by comparing text. The path is first cut down to
 * its part below the root, then turned into lower-cased texts: the path, its final name and its
 * extension. The check tries name, extension, folder and word rules in turn, and the first match
 * settles it. The lists hold lower-case entries with "/" separators, because they are compared
 * with texts already in that form.
 */
#include "src/workspace/protected_paths.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "os/ascii.h"
#include "os/utf8.h"
#include "src/workspace/paths.h"

namespace kestrovale::app::workspace {
namespace {

constexpr std::array<std::string_view, 5> kCredentialNames = {"id_rsa", "id_ecdsa", "id_ed25519",
                                                              ".npmrc", ".pypirc"};
constexpr std::array<std::string_view, 4> kKeyExtensions = {"pem", "key", "pfx", "p12"};
// Folders protected together with everything below them.
constexpr std::array<std::string_view, 4> kProtectedFolders = {"/config/secrets", "/.ssh", "/.aws",
                                                               "/.gnupg"};
constexpr std::array<std::string_view, 3> kSecretWords = {"password", "secret", "token"};
constexpr std::string_view kGitConfig = "/.git/config";
constexpr std::string_view kEnvName = ".env";
constexpr std::string_view kEnvPrefix = ".env.";

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// The ending test catches the folder itself and the added "/" catches what lies below it, so
// "/.ssh" and "/.ssh/known_hosts" match but "/.sshrc" does not.
bool mentions_folder(std::string_view path, std::string_view folder) {
  return path.ends_with(folder) || path.find(std::string(folder) + "/") != std::string_view::npos;
}

// `path` below `root` as if the root were "/", or `path` itself when it is not inside `root`.
std::filesystem::path judged_path(const std::filesystem::path& path,
                                  const std::filesystem::path& root) {
  if (root.empty() || !is_within(path, root)) return path;
  const std::filesystem::path rest = path.lexically_relative(root);
  if (rest.empty() || rest == ".") return "/";
  // The leading "/" lets folder entries match at the top of the workspace: with root "/w",
  // "/w/.aws/x" becomes "/.aws/x".
  return std::filesystem::path("/") / rest;
}

}  // namespace

PathTexts path_texts(const std::filesystem::path& whole, const std::filesystem::path& root) {
  const std::filesystem::path path = judged_path(whole, root);
  PathTexts texts;
  texts.path = os::lower_for_ascii_matching(os::utf8_lossy(path.string()));
  std::replace(texts.path.begin(), texts.path.end(), '\\', '/');
  const std::string final_name = path.has_filename() ? path.filename().string() : std::string();
  if (!os::is_valid_utf8(final_name)) return texts;
  texts.name = os::lower_for_ascii_matching(final_name);
  const std::size_t dot = final_name.rfind('.');
  // In ".." the last dot is at index 1, so the test for a leading dot would not exclude it.
  if (final_name != ".." && dot != std::string::npos && dot != 0) {
    texts.extension = os::ascii_lower(std::string_view(final_name).substr(dot + 1));
  }
  return texts;
}

bool is_protected_workspace_path(const std::filesystem::path& path,
                                 const std::filesystem::path& root) {
  const PathTexts texts = path_texts(path, root);
  // ".env.local" matches through the prefix, while ".envrc" matches neither test.
  if (texts.name == kEnvName || texts.name.starts_with(kEnvPrefix)) return true;
  if (is_one_of(texts.name, kCredentialNames)) return true;
  if (texts.extension.has_value() && is_one_of(*texts.extension, kKeyExtensions)) return true;
  const auto in_folder = [&texts](std::string_view folder) {
    return mentions_folder(texts.path, folder);
  };
  if (std::any_of(kProtectedFolders.begin(), kProtectedFolders.end(), in_folder)) return true;
  // Matches anywhere in the text, so nested repositories and names such as "/.git/config.worktree"
  // count too.
  if (texts.path.find(kGitConfig) != std::string::npos) return true;
  // A word counts inside a longer one and in folder names: "/src/tokenizer.cpp" is protected.
  return std::any_of(kSecretWords.begin(), kSecretWords.end(), [&texts](std::string_view word) {
    return texts.path.find(word) != std::string::npos;
  });
}

}  // namespace kestrovale::app::workspace
