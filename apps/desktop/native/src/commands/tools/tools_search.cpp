// search_in_files: the lines that hold a text, in one file or across a folder tree of the
// workspace, narrowed by include and exclude globs.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "os/dir_walk.h"
#include "os/files.h"
#include "os/utf8.h"
#include "src/commands/tools/tools_internal.h"
#include "src/workspace/glob.h"

namespace kestrovale::app::commands::tools {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kEmptyQuery = "query must not be empty";
constexpr std::string_view kRootNotFound = "search root not found";
constexpr std::string_view kRootNotFileOrDirectory = "search root is not a file or directory";
constexpr std::string_view kInvalidInclude = "invalid includePattern: {}";
constexpr std::string_view kInvalidExclude = "invalid excludePattern: {}";

constexpr std::size_t kMaxMatches = 500;
constexpr std::size_t kMaxDepth = 12;
constexpr std::string_view kReplacementCharacter = "\uFFFD";

struct SearchContext {
  std::filesystem::path root;
  std::optional<workspace::Glob> include;
  std::optional<workspace::Glob> exclude;
  std::string query;
  json matches = json::array();

  bool full() const { return matches.size() >= kMaxMatches; }
};

os::Result<std::optional<workspace::Glob>> compile_optional_glob(
    const std::optional<std::string>& pattern, std::string_view failure) {
  const std::string_view trimmed = pattern.has_value() ? trim_unicode_whitespace(*pattern) : "";
  if (trimmed.empty()) return std::optional<workspace::Glob>();
  auto glob = workspace::Glob::compile(trimmed);
  if (!glob.has_value()) return tool_error(failure, glob.error().text);
  return std::optional<workspace::Glob>(std::move(glob).value());
}

// Appends every line of `text` that holds the query. `text` may hold invalid UTF-8: a query
// without U+FFFD is found at the same places before and after lossy decoding (the decoder never
// joins bytes across a well-formed character), so only the reported lines need decoding.
void collect_lines(SearchContext& context, const std::string& file, std::string_view text) {
  const std::string_view query = context.query;
  std::size_t line_number = 1;
  std::size_t counted_to = 0;
  std::size_t from = 0;
  while (!context.full() && from < text.size()) {
    const void* found =
        ::memmem(text.data() + from, text.size() - from, query.data(), query.size());
    if (found == nullptr) return;
    const std::size_t hit = static_cast<const char*>(found) - text.data();
    const std::size_t newline_before = text.rfind('\n', hit);
    const std::size_t start = newline_before == std::string_view::npos ? 0 : newline_before + 1;
    const std::size_t end = std::min(text.find('\n', hit), text.size());
    line_number += static_cast<std::size_t>(
        std::count(text.begin() + static_cast<std::ptrdiff_t>(counted_to),
                   text.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
    counted_to = start;
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A hit that runs past the line's end (a query holding a line break) is not in the line.
    if (hit + query.size() <= start + line.size()) {
      context.matches.push_back(
          json{{"file", file}, {"line", line_number}, {"content", os::utf8_lossy(line)}});
    }
    from = end + 1;
  }
}

// Searches one file, shown as `path` and opened for reading by `open` once the checks on its name
// let it through; answers true once the match list is full.
template <class Open>
bool search_file_lines(SearchContext& context, const std::filesystem::path& path, Open open) {
  const auto relative = workspace::strip_workspace_root(path, context.root);
  if (!relative.has_value()) return false;
  if (check_sensitive_tool_path(path).has_value()) return false;
  if (context.include.has_value() && !context.include->matches(*relative)) return false;
  if (context.exclude.has_value() && context.exclude->matches(*relative)) return false;
  os::Result<os::UniqueFd> file = open();
  if (!file.has_value()) return false;
  // Only regular files: reading a FIFO or a device could wait for ever.
  auto stat = os::stat_fd(file->get());
  if (!stat.has_value() || stat->type != os::FileType::Regular) return false;
  if (stat->size > kMaxToolFileBytes) return false;
  auto bytes = os::read_bounded(file->get(), kMaxToolFileBytes);
  if (!bytes.has_value()) return false;
  if (context.query.find(kReplacementCharacter) != std::string::npos) {
    collect_lines(context, *relative, os::utf8_lossy(*bytes));
  } else {
    collect_lines(context, *relative, *bytes);
  }
  return context.full();
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

// Walks the open `folder`, shown as `shown`. Each file is opened as one name inside the open
// folder that holds it, without following a link.
void search_tree(SearchContext& context, int folder, const std::filesystem::path& shown) {
  const os::WalkOptions options{.max_depth = kMaxDepth};
  os::walk_tree(folder, shown, options, [&context](const os::WalkEntry& entry) {
    if (entry.error.has_value()) return os::WalkControl::Continue;
    if (is_ignored_entry_name(entry.path.filename())) return os::WalkControl::Skip;
    if (entry.type == os::FileType::Directory || entry.type == os::FileType::Symlink) {
      return os::WalkControl::Continue;
    }
    const auto open = [&entry] {
      return os::open_beneath(entry.folder, entry.path.filename(), kReadFlags,
                              os::Resolve::NoLinks);
    };
    return search_file_lines(context, entry.path, open) ? os::WalkControl::Quit
                                                        : os::WalkControl::Continue;
  });
}

}  // namespace

ToolOutcome search_in_files_tool(const workspace::WorkspaceRoot& root,
                                 const SearchInFilesArgs& args) {
  const std::string_view query = trim_unicode_whitespace(args.query);
  if (query.empty()) return tool_error(std::string(kEmptyQuery));
  auto start = resolve_tool_folder(root, trim_unicode_whitespace(args.path), kOutsideWorkspace,
                                   kRootNotFound);
  if (!start.has_value()) return tool_error(std::move(start).error().text);

  SearchContext context;
  context.root = root.path();
  context.query = std::string(query);
  auto include = compile_optional_glob(args.include_pattern, kInvalidInclude);
  if (!include.has_value()) return std::move(include).error();
  auto exclude = compile_optional_glob(args.exclude_pattern, kInvalidExclude);
  if (!exclude.has_value()) return std::move(exclude).error();
  context.include = std::move(include).value();
  context.exclude = std::move(exclude).value();

  auto opened = start->open(O_PATH);
  auto stat = opened.has_value() ? os::stat_fd(opened->get()) : std::move(opened).error();
  if (stat.has_value() && stat->type == os::FileType::Regular) {
    search_file_lines(context, start->path(),
                      [&opened] { return os::reopen(opened->get(), kReadFlags); });
  } else if (stat.has_value() && stat->type == os::FileType::Directory) {
    search_tree(context, opened->get(), start->path());
  } else {
    return tool_error(std::string(kRootNotFileOrDirectory));
  }
  const bool truncated = context.full();
  return json{{"matches", std::move(context.matches)}, {"truncated", truncated}};
}

}  // namespace kestrovale::app::commands::tools
