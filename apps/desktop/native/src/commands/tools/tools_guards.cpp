// The guards every file tool applies before it touches the disk, and the small helpers they share.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "os/utf8.h"
#include "src/commands/tools/tools_internal.h"
#include "src/workspace/protected_paths.h"

namespace kestrovale::app::commands::tools {
namespace {

constexpr std::string_view kIoError = "IO error: {}";
constexpr std::string_view kBlocked = "Kestrovale blocks {} on protected files: {}";
constexpr std::string_view kTooLarge = "{}{} bytes); max is {} bytes";

constexpr std::string_view kEnvironmentFile = "environment file";
constexpr std::string_view kCredentialFile = "credential file";
constexpr std::string_view kKeyFile = "private key or certificate file";
constexpr std::string_view kCredentialPath = "credential configuration path";
constexpr std::string_view kSensitiveName = "sensitive filename";
constexpr std::string_view kManifest = "project manifest / lock file";
constexpr std::string_view kGitInternals = ".git internals";
constexpr std::string_view kNodeModules = "node_modules contents";

constexpr std::array<std::string_view, 5> kCredentialNames = {"id_rsa", ".npmrc", ".pypirc",
                                                              "id_ecdsa", "id_ed25519"};
constexpr std::array<std::string_view, 4> kKeyExtensions = {"pem", "key", "pfx", "p12"};
// A marker ending in "/" also matches a path that is that folder itself.
constexpr std::array<std::string_view, 7> kCredentialMarkers = {
    "/config/secrets/", "/.ssh/",   "/.aws/",      "/.aws/credentials",
    "/.ssh/config",     "/.gnupg/", "/.git/config"};
constexpr std::array<std::string_view, 3> kSecretWords = {"password", "secret", "token"};
constexpr std::array<std::string_view, 5> kManifestNames = {
    "yarn.lock", "Cargo.lock", "package.json", "pnpm-lock.yaml", "package-lock.json"};
constexpr std::array<std::string_view, 7> kIgnoredNames = {
    ".git", "dist", "build", ".next", "target", ".DS_Store", "node_modules"};

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

bool has_marker(std::string_view path, std::string_view marker) {
  if (path.find(marker) != std::string_view::npos) return true;
  return marker.ends_with('/') && path.ends_with(marker.substr(0, marker.size() - 1));
}

}  // namespace

os::Error tool_error(std::string text) { return os::Error::invalid(std::move(text)); }

os::Error tool_error(std::string_view pattern, std::string_view text) {
  return tool_error(fmt::format(fmt::runtime(pattern), text));
}

std::optional<std::string_view> check_sensitive_tool_path(const std::filesystem::path& path,
                                                          const std::filesystem::path& root) {
  const workspace::PathTexts texts = workspace::path_texts(path, root);
  if (texts.name == ".env" || texts.name.starts_with(".env.")) return kEnvironmentFile;
  if (is_one_of(texts.name, kCredentialNames)) return kCredentialFile;
  if (texts.extension.has_value() && is_one_of(*texts.extension, kKeyExtensions)) return kKeyFile;
  const auto marked = [&texts](std::string_view marker) { return has_marker(texts.path, marker); };
  if (std::any_of(kCredentialMarkers.begin(), kCredentialMarkers.end(), marked)) {
    return kCredentialPath;
  }
  const auto mentions = [&texts](std::string_view word) {
    return texts.path.find(word) != std::string::npos;
  };
  if (std::any_of(kSecretWords.begin(), kSecretWords.end(), mentions)) return kSensitiveName;
  return std::nullopt;
}

std::optional<std::string_view> check_protected_write_path(const std::filesystem::path& path) {
  const std::string name = path.has_filename() ? path.filename().string() : std::string();
  if (os::is_valid_utf8(name) && is_one_of(name, kManifestNames)) return kManifest;
  std::string text = os::utf8_lossy(path.string());
  std::replace(text.begin(), text.end(), '\\', '/');
  if (has_marker(text, "/.git/")) return kGitInternals;
  if (has_marker(text, "/node_modules/")) return kNodeModules;
  return std::nullopt;
}

bool is_ignored_entry_name(const std::filesystem::path& name) {
  return is_one_of(os::utf8_lossy(name.string()), kIgnoredNames);
}

os::Error resolver_failure(const os::Error& error, std::string_view not_found) {
  switch (error.kind) {
    case os::ErrorKind::Denied:
      return tool_error(std::string(kOutsideWorkspace));
    case os::ErrorKind::NotFound:
      return tool_error(std::string(not_found));
    default:
      return tool_error(kIoError, error.text);
  }
}

os::Result<workspace::WorkspacePath> resolve_tool_folder(const workspace::WorkspaceRoot& root,
                                                         std::string_view path,
                                                         std::string_view outside,
                                                         std::string_view not_found) {
  const bool whole_workspace = path.empty() || path == ".";
  auto resolved = whole_workspace ? workspace::resolve_workspace_root(root)
                                  : workspace::resolve_workspace_path(root, path);
  if (resolved.has_value()) return resolved;
  os::Error error = std::move(resolved).error();
  switch (error.kind) {
    case os::ErrorKind::Denied:
      error.text = outside;
      break;
    case os::ErrorKind::NotFound:
      error.text = not_found;
      break;
    default:
      error.text =
          fmt::format(fmt::runtime(whole_workspace ? kCanonicalizeError : kIoError), error.text);
  }
  return error;
}

std::optional<os::Error> refuse_sensitive(const workspace::WorkspacePath& path,
                                          std::string_view operation) {
  const auto label = check_sensitive_tool_path(path.path(), path.root());
  if (!label.has_value()) return std::nullopt;
  return tool_error(fmt::format(fmt::runtime(kBlocked), operation, *label));
}

os::Error too_large(std::string_view prefix, std::uint64_t size) {
  return tool_error(fmt::format(fmt::runtime(kTooLarge), prefix, size, kMaxToolFileBytes));
}

std::string display_path(const std::filesystem::path& path, const std::filesystem::path& root,
                         std::string_view argument) {
  auto relative = workspace::strip_workspace_root(path, root);
  if (!relative.has_value()) return std::string(argument);
  return std::move(*relative);
}

std::string display_path(const workspace::WorkspacePath& path, std::string_view argument) {
  return display_path(path.path(), path.root(), argument);
}

}  // namespace kestrovale::app::commands::tools
