/*
 * Turns caller-supplied text into paths confined to the workspace, and opens or creates them
 * beneath the root's descriptor. A candidate is first judged by its text alone, then joined to the
 * canonical root, then checked against the file system by one of the resolvers. The resulting path
 * carries a copy of the root and a flag telling whether its links are already resolved, which
 * decides how later opens treat it. WorkspaceRoot::open must run first; its stored failure is
 * answered before any other work. Open failures keep the OS errno, which folder creation relies on
 * to tell a missing folder from other errors.
 */
#include "src/workspace/paths.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "os/files.h"
#include "os/os_error.h"
#include "os/utf8.h"

namespace kestrovale::app::workspace {
namespace {

constexpr std::string_view kOutsideWorkspace = "path is outside the workspace";
constexpr std::string_view kNotFound = "path does not exist";

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The candidate's names in order, without empty and "." steps.
std::vector<std::string_view> split_names(std::string_view candidate) {
  // The names are views into the candidate's text, so they must not outlive it. Example:
  // "a//./b\c" gives "a", "b", "c".
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (start <= candidate.size()) {
    std::size_t end = start;
    while (end < candidate.size() && !is_separator(candidate[end])) ++end;
    const std::string_view name = candidate.substr(start, end - start);
    if (!name.empty() && name != ".") names.push_back(name);
    start = end + 1;
  }
  return names;
}

os::Error outside() { return os::Error{os::ErrorKind::Denied, 0, std::string(kOutsideWorkspace)}; }

// The steps both resolvers share: the root first, so that a missing root wins over any fault of
// the candidate; then the candidate's class; then the join to the canonical root.
os::Result<std::filesystem::path> join_candidate(const WorkspaceRoot& root,
                                                 std::string_view candidate) {
  if (root.failure().has_value()) return *root.failure();
  switch (classify_candidate_path(candidate)) {
    case CandidateClass::Escaping:
      return outside();
    case CandidateClass::Unusable:
      return os::Error::not_found(std::string(kNotFound));
    case CandidateClass::Relative:
      break;
  }
  std::filesystem::path joined = root.path();
  // No name holds a separator, so appending one cannot make the path absolute and replace the
  // root.
  for (std::string_view name : split_names(candidate)) joined /= name;
  return joined;
}

// `path` below the canonical root, for the *at calls: "." for the root itself.
std::filesystem::path below_root(const std::filesystem::path& path,
                                 const std::filesystem::path& root) {
  // Equal paths already give "." here; the fallback covers an empty result, which would name
  // nothing to open.
  std::filesystem::path relative = path.lexically_relative(root);
  return relative.empty() ? std::filesystem::path(".") : relative;
}

// True when `probe` names something (a dangling link, a loop) that the kernel, following links
// beneath the root, finds leading out of it. Decided without the link's target having to exist.
bool dangles_outside(const WorkspaceRoot& root, const std::filesystem::path& probe) {
  // A name that is simply absent has no link to follow, so the caller may go on to its parent.
  if (!os::stat_path(probe, os::Links::NoFollow).has_value()) return false;
  auto opened = os::open_beneath(root.fd(), below_root(probe, root.path()), O_PATH,
                                 os::Resolve::FollowBeneath);
  // EXDEV is the kernel's answer when resolution would leave the root. Other errors, such as
  // ENOENT for a dangling link whose target would lie inside, do not count.
  return !opened.has_value() && opened.error().os_errno == EXDEV;
}

}  // namespace

CandidateClass classify_candidate_path(std::string_view candidate) {
  // Must precede the front() call below, which is undefined on empty text.
  if (candidate.empty()) return CandidateClass::Unusable;
  if (candidate.find('\0') != std::string_view::npos) return CandidateClass::Unusable;
  if (is_separator(candidate.front())) return CandidateClass::Escaping;
  if (candidate.size() >= 2 && is_ascii_letter(candidate[0]) && candidate[1] == ':') {
    return CandidateClass::Escaping;
  }
  const std::vector<std::string_view> names = split_names(candidate);
  // Whole names are compared, so "a..b" stays Relative while "a/../b" is Escaping.
  if (std::find(names.begin(), names.end(), "..") != names.end()) return CandidateClass::Escaping;
  return names.empty() ? CandidateClass::Unusable : CandidateClass::Relative;
}

// Compares text only and follows no link, so callers canonicalise first. Going by components keeps
// "/ws2/a" out of "/ws", which a plain prefix test would let in.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty last element of a root with a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

WorkspaceRoot WorkspaceRoot::open(std::string_view text) {
  WorkspaceRoot root;
  auto canonical = os::canonicalize(std::filesystem::path(text));
  if (!canonical.has_value()) {
    root.failure_ = std::move(canonical).error();
    // The kind is overwritten so that a missing root is not mistaken for a missing candidate;
    // errno and text stay.
    root.failure_->kind = os::ErrorKind::Io;
    return root;
  }
  // The canonical path holds no link, so O_NOFOLLOW only refuses one swapped in since.
  os::UniqueFd fd(::open(canonical->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    root.failure_ = os::os_error(errno);
    root.failure_->kind = os::ErrorKind::Io;
    return root;
  }
  root.path_ = std::move(canonical).value();
  root.fd_ = std::make_shared<const os::UniqueFd>(std::move(fd));
  return root;
}

os::Result<os::UniqueFd> WorkspacePath::open_path(const std::filesystem::path& path,
                                                  int flags) const {
  if (root_.failure().has_value()) return *root_.failure();
  std::filesystem::path canonical = path;
  // A target path may contain links, so they are resolved anew at each open, and the result is
  // checked against the root before use.
  if (!canonical_) {
    auto resolved = os::canonicalize(path);
    if (!resolved.has_value()) return std::move(resolved).error();
    canonical = std::move(resolved).value();
  }
  // Also stops open_parent on the root itself: for root "/ws" the parent "/" lies outside and
  // fails with EXDEV.
  if (!is_within(canonical, root_.path())) return os::os_error(EXDEV);
  return os::open_beneath(root_.fd(), below_root(canonical, root_.path()), flags,
                          os::Resolve::NoLinks);
}

os::Result<os::UniqueFd> WorkspacePath::open(int flags) const { return open_path(path_, flags); }

os::Result<os::UniqueFd> WorkspacePath::open_parent(int flags) const {
  return open_path(path_.parent_path(), flags);
}

os::Result<void> WorkspacePath::create_directories(bool including_self) const {
  // The nearest folder that exists, then each missing one made and opened inside the one above.
  std::filesystem::path existing = including_self ? path_ : path_.parent_path();
  std::vector<std::filesystem::path> missing;
  os::Result<os::UniqueFd> folder = open_path(existing, O_PATH | O_DIRECTORY);
  while (!folder.has_value()) {
    // Only a missing folder is worth climbing past; any other error, or a missing root, ends the
    // search.
    if (folder.error().os_errno != ENOENT || existing == root_.path()) {
      return std::move(folder).error();
    }
    missing.push_back(existing.filename());
    existing = existing.parent_path();
    folder = open_path(existing, O_PATH | O_DIRECTORY);
  }
  // Names were collected deepest first, so they are made in reverse. With only "/ws" present and
  // "/ws/a/b/c.txt" wanted, missing holds "b", "a", and "a" is made before "b".
  for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
    auto made = os::create_directory_at(folder->get(), *name);
    // EEXIST is accepted because the name may have appeared meanwhile; the open that follows still
    // requires a folder and no link.
    if (!made.has_value() && made.error().os_errno != EEXIST) return made;
    folder = os::open_beneath(folder->get(), *name, O_PATH | O_DIRECTORY, os::Resolve::NoLinks);
    if (!folder.has_value()) return std::move(folder).error();
  }
  return {};
}

os::Result<WorkspacePath> resolve_workspace_root(const WorkspaceRoot& root) {
  if (root.failure().has_value()) return *root.failure();
  return WorkspacePath(root, root.path(), true);
}

os::Result<WorkspacePath> resolve_workspace_path(const WorkspaceRoot& root,
                                                 std::string_view candidate) {
  auto joined = join_candidate(root, candidate);
  if (!joined.has_value()) return std::move(joined).error();
  auto canonical = os::canonicalize(*joined);
  if (!canonical.has_value()) return os::Error::not_found(std::string(kNotFound));
  // Checked after canonicalising, since a link inside the root can lead out of it.
  if (!is_within(*canonical, root.path())) return outside();
  return WorkspacePath(root, std::move(canonical).value(), true);
}

os::Result<WorkspacePath> resolve_workspace_target_path(const WorkspaceRoot& root,
                                                        std::string_view candidate) {
  auto joined = join_candidate(root, candidate);
  if (!joined.has_value()) return std::move(joined).error();
  // Climbs from the full path to the nearest ancestor that resolves. For "new/a.txt" in "/ws",
  // with "new" absent, it tries "/ws/new/a.txt", "/ws/new", then "/ws".
  std::filesystem::path probe = *joined;
  while (true) {
    auto canonical = os::canonicalize(probe);
    if (canonical.has_value()) {
      if (!is_within(*canonical, root.path())) return outside();
      break;
    }
    // Must come before the climb: the parent of a dangling link may well lie inside the root and
    // would hide where the link leads.
    if (dangles_outside(root, probe)) return outside();
    std::filesystem::path parent = probe.parent_path();
    if (parent.empty() || parent == probe) return os::Error::not_found(std::string(kNotFound));
    probe = std::move(parent);
  }
  // The false flag makes later opens resolve links again, as this path was joined but not
  // canonicalised.
  return WorkspacePath(root, std::move(joined).value(), false);
}

std::optional<std::string> strip_workspace_root(const std::filesystem::path& path,
                                                const std::filesystem::path& root) {
  // Tested first because the relative form of an outside path is not empty: "/other" against "/ws"
  // gives "../other".
  if (!is_within(path, root)) return std::nullopt;
  std::filesystem::path rest = path.lexically_relative(root);
  if (rest == ".") return std::string();
  return os::utf8_lossy(rest.string());
}

}  // namespace kestrovale::app::workspace
