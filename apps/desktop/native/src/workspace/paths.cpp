#include "src/workspace/paths.h"

#include <algorithm>
#include <vector>

#include "os/files.h"
#include "os/utf8.h"

namespace kestrovale::app::workspace {
namespace {

constexpr std::string_view kOutsideWorkspace = "path is outside the workspace";
constexpr std::string_view kNotFound = "path does not exist";

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The candidate's names in order, without empty and "." steps.
std::vector<std::string_view> split_names(std::string_view candidate) {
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

struct Prepared {
  std::filesystem::path root;    // canonical
  std::filesystem::path joined;  // the canonical root joined with the candidate's names
};

// The steps both resolvers share: the root first, so that a missing root wins over any fault of
// the candidate; then the candidate's class; then the join.
os::Result<Prepared> prepare(std::string_view root, std::string_view candidate) {
  auto canonical_root = os::canonicalize(std::filesystem::path(root));
  if (!canonical_root.has_value()) {
    os::Error error = std::move(canonical_root).error();
    error.kind = os::ErrorKind::Io;
    return error;
  }
  switch (classify_candidate_path(candidate)) {
    case CandidateClass::Escaping:
      return os::Error{os::ErrorKind::Denied, 0, std::string(kOutsideWorkspace)};
    case CandidateClass::Unusable:
      return os::Error::not_found(std::string(kNotFound));
    case CandidateClass::Relative:
      break;
  }
  Prepared prepared{*canonical_root, *canonical_root};
  for (std::string_view name : split_names(candidate)) prepared.joined /= name;
  return prepared;
}

os::Error outside() { return os::Error{os::ErrorKind::Denied, 0, std::string(kOutsideWorkspace)}; }

}  // namespace

CandidateClass classify_candidate_path(std::string_view candidate) {
  if (candidate.empty()) return CandidateClass::Unusable;
  if (candidate.find('\0') != std::string_view::npos) return CandidateClass::Unusable;
  if (is_separator(candidate.front())) return CandidateClass::Escaping;
  if (candidate.size() >= 2 && is_ascii_letter(candidate[0]) && candidate[1] == ':') {
    return CandidateClass::Escaping;
  }
  const std::vector<std::string_view> names = split_names(candidate);
  if (std::find(names.begin(), names.end(), "..") != names.end()) return CandidateClass::Escaping;
  return names.empty() ? CandidateClass::Unusable : CandidateClass::Relative;
}

bool is_within(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty last element of a root with a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

os::Result<WorkspacePath> resolve_workspace_path(std::string_view root,
                                                 std::string_view candidate) {
  auto prepared = prepare(root, candidate);
  if (!prepared.has_value()) return std::move(prepared).error();
  auto canonical = os::canonicalize(prepared->joined);
  if (!canonical.has_value()) return os::Error::not_found(std::string(kNotFound));
  if (!is_within(*canonical, prepared->root)) return outside();
  return WorkspacePath(std::move(prepared->root), std::move(canonical).value());
}

os::Result<WorkspacePath> resolve_workspace_target_path(std::string_view root,
                                                        std::string_view candidate) {
  auto prepared = prepare(root, candidate);
  if (!prepared.has_value()) return std::move(prepared).error();
  std::filesystem::path probe = prepared->joined;
  while (true) {
    auto canonical = os::canonicalize(probe);
    if (canonical.has_value()) {
      if (!is_within(*canonical, prepared->root)) return outside();
      break;
    }
    std::filesystem::path parent = probe.parent_path();
    if (parent.empty() || parent == probe) return os::Error::not_found(std::string(kNotFound));
    probe = std::move(parent);
  }
  return WorkspacePath(std::move(prepared->root), std::move(prepared->joined));
}

std::optional<std::string> strip_workspace_root(const std::filesystem::path& path,
                                                const std::filesystem::path& root) {
  if (!is_within(path, root)) return std::nullopt;
  std::filesystem::path rest = path.lexically_relative(root);
  if (rest == ".") return std::string();
  return os::utf8_lossy(rest.string());
}

}  // namespace kestrovale::app::workspace
