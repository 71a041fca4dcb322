// The file reading tools: read_file, list_files, get_file_info and file_exists.
#include <fmt/format.h>

#include "os/dir_walk.h"
#include "os/files.h"
#include "os/time_format.h"
#include "os/utf8.h"
#include "src/commands/tools/tools_internal.h"

namespace kestrovale::app::commands::tools {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kFileOrDirectoryNotFound = "file or directory not found";
constexpr std::string_view kInvalidPathForFileExists = "invalid path for file_exists";
constexpr std::string_view kNotFileOrDirectory = "path is not a regular file or directory";
constexpr std::string_view kFileTooLarge = "file is too large (";
constexpr std::string_view kReadFailed = "read failed: {}";
constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kNotADirectory = "target is not a directory";
constexpr std::string_view kReadDirFailed = "read_dir failed: {}";

constexpr std::string_view kMetadataAccess = "metadata access";
constexpr std::string_view kExistenceChecks = "existence checks";

constexpr std::size_t kMaxListEntries = 1000;
constexpr std::size_t kMaxListDepth = 8;
constexpr std::size_t kPreviewChars = 500;

// Calls `fn` with each line of `text`: a line ends at "\n", which is dropped with a "\r" just
// before it; a last piece without "\n" is a line; nothing follows a final "\n".
template <class Fn>
void for_each_line(std::string_view text, Fn fn) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    fn(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::size_t count_lines(std::string_view text) {
  std::size_t count = 0;
  for_each_line(text, [&count](std::string_view) { ++count; });
  return count;
}

json time_or_null(const std::optional<os::SystemTime>& time) {
  if (!time.has_value()) return nullptr;
  return os::format_rfc3339_offset(*time);
}

std::string_view type_name(os::FileType type) {
  return type == os::FileType::Directory ? "directory" : "file";
}

// One listed entry, or nothing for a sensitive or linked entry. The walk's own look at the entry
// (which never follows a link) gives its type.
std::optional<json> build_list_entry(const os::WalkEntry& entry,
                                     const std::filesystem::path& root) {
  if (check_sensitive_tool_path(entry.path, root).has_value()) return std::nullopt;
  if (entry.type == os::FileType::Symlink) return std::nullopt;
  if (!entry.path.has_filename()) return std::nullopt;
  const std::string name = os::utf8_lossy(entry.path.filename().string());
  return json{{"name", name},
              {"type", type_name(entry.type)},
              {"path", display_path(entry.path, root, name)}};
}

// The entries below the open `folder`, shown as `shown`, at most kMaxListEntries. Only a failure
// to open the folder itself in the non-recursive mode is an error; the recursive walk skips what
// it cannot read.
os::Result<json> collect_entries(int folder, const std::filesystem::path& shown,
                                 const std::filesystem::path& root, bool recursive) {
  json files = json::array();
  std::optional<os::Error> failure;
  const os::WalkOptions options{.max_depth = recursive ? kMaxListDepth : 1};
  os::walk_tree(folder, shown, options, [&](const os::WalkEntry& entry) {
    if (entry.error.has_value()) {
      if (!recursive && entry.depth == 0) failure = *entry.error;
      return os::WalkControl::Continue;
    }
    if (is_ignored_entry_name(entry.path.filename())) return os::WalkControl::Skip;
    if (auto built = build_list_entry(entry, root); built.has_value()) {
      files.push_back(std::move(*built));
    }
    return files.size() >= kMaxListEntries ? os::WalkControl::Quit : os::WalkControl::Continue;
  });
  if (failure.has_value()) return tool_error(kReadDirFailed, failure->text);
  return files;
}

json missing_folder(std::string_view trimmed) {
  return json{
      {"operation", "list_files"}, {"path", trimmed}, {"exists", false}, {"files", json::array()}};
}

// `file` is the open (O_PATH) descriptor that `stat` describes: the preview reads that very file.
json content_preview(const os::UniqueFd& file, const os::FileStat& stat, bool include_content) {
  if (!include_content || stat.type != os::FileType::Regular || stat.size > kMaxToolFileBytes) {
    return nullptr;
  }
  auto readable = os::reopen(file.get(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!readable.has_value()) return nullptr;
  auto content = os::read_bounded(readable->get(), kMaxToolFileBytes);
  if (!content.has_value() || !os::is_valid_utf8(*content)) return nullptr;
  return std::string(os::utf8_prefix(*content, kPreviewChars));
}

}  // namespace

os::Result<std::string> read_text_file(const workspace::WorkspacePath& path,
                                       std::optional<std::uint64_t> limit) {
  auto file = path.open(O_PATH);
  if (!file.has_value()) return tool_error(kMetadataError, file.error().text);
  auto stat = os::stat_fd(file->get());
  if (!stat.has_value()) return tool_error(kMetadataError, stat.error().text);
  if (stat->type != os::FileType::Regular) return tool_error(std::string(kNotRegularFile));
  if (limit.has_value() && stat->size > *limit) return too_large(kFileTooLarge, stat->size);
  auto readable = os::reopen(file->get(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!readable.has_value()) return tool_error(kReadFailed, readable.error().text);
  auto content = os::read_bounded(readable->get(), limit.value_or(UINT64_MAX));
  if (!content.has_value()) return tool_error(kReadFailed, content.error().text);
  if (!os::is_valid_utf8(*content)) return tool_error(kReadFailed, kInvalidUtf8);
  return content;
}

std::string select_line_range(std::string_view text, std::optional<std::size_t> start_line,
                              std::optional<std::size_t> end_line) {
  if (!start_line.has_value() && !end_line.has_value()) return std::string(text);
  const std::size_t first = start_line.value_or(1) == 0 ? 1 : start_line.value_or(1);
  const std::size_t last = end_line.value_or(SIZE_MAX);
  std::string selected;
  std::size_t number = 0;
  bool any = false;
  for_each_line(text, [&](std::string_view line) {
    ++number;
    if (number < first || number > last) return;
    if (any) selected += '\n';
    selected.append(line);
    any = true;
  });
  return selected;
}

ToolOutcome read_file_tool(const workspace::WorkspaceRoot& root, const ReadFileArgs& args) {
  auto resolved = workspace::resolve_workspace_path(root, args.path);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kFileNotFound);
  if (auto refused = refuse_sensitive(*resolved, kRead)) return std::move(*refused);
  auto text = read_text_file(*resolved, kMaxToolFileBytes);
  if (!text.has_value()) return std::move(text).error();

  std::optional<std::size_t> start;
  std::optional<std::size_t> end;
  if (args.start_line.has_value()) start = args.start_line->value;
  if (args.end_line.has_value()) end = args.end_line->value;
  return json{{"path", display_path(*resolved, args.path)},
              {"content", select_line_range(*text, start, end)},
              {"lineCount", count_lines(*text)},
              {"truncated", start.has_value() || end.has_value()}};
}

ToolOutcome list_files_tool(const workspace::WorkspaceRoot& root, const ListFilesArgs& args) {
  const std::string_view trimmed = trim_unicode_whitespace(args.path);
  auto folder = resolve_tool_folder(root, trimmed, kOutsideWorkspace, "");
  if (!folder.has_value() && folder.error().kind == os::ErrorKind::NotFound) {
    return missing_folder(trimmed);
  }
  if (!folder.has_value()) return tool_error(std::move(folder).error().text);
  auto opened = folder->open(O_PATH);
  auto stat = opened.has_value() ? os::stat_fd(opened->get()) : std::move(opened).error();
  if (!stat.has_value() || stat->type != os::FileType::Directory) {
    return tool_error(std::string(kNotADirectory));
  }
  auto files = collect_entries(opened->get(), folder->path(), folder->root(), args.recursive);
  if (!files.has_value()) return std::move(files).error();
  const bool truncated = files->size() >= kMaxListEntries;
  std::string shown = display_path(*folder, trimmed);
  if (shown.empty()) shown.push_back('.');  // the root itself
  return json{{"path", shown}, {"files", std::move(files).value()}, {"truncated", truncated}};
}

ToolOutcome get_file_info_tool(const workspace::WorkspaceRoot& root, const GetFileInfoArgs& args) {
  auto resolved = workspace::resolve_workspace_path(root, args.path);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kFileOrDirectoryNotFound);
  const std::filesystem::path& path = resolved->path();
  if (auto refused = refuse_sensitive(*resolved, kMetadataAccess)) return std::move(*refused);
  auto file = resolved->open(O_PATH);
  if (!file.has_value()) return tool_error(kMetadataError, file.error().text);
  auto stat = os::stat_fd(file->get());
  if (!stat.has_value()) return tool_error(kMetadataError, stat.error().text);
  if (stat->type != os::FileType::Regular && stat->type != os::FileType::Directory) {
    return tool_error(std::string(kNotFileOrDirectory));
  }
  const std::string shown = display_path(*resolved, args.path);
  const std::string name = path.has_filename() ? os::utf8_lossy(path.filename().string()) : shown;
  return json{{"path", shown},
              {"name", name},
              {"type", type_name(stat->type)},
              {"size", stat->size},
              {"modified", time_or_null(stat->modified)},
              {"created", time_or_null(stat->created)},
              {"accessed", time_or_null(stat->accessed)},
              {"readonly", stat->readonly()},
              {"contentPreview", content_preview(*file, *stat, args.include_content)}};
}

ToolOutcome file_exists_tool(const workspace::WorkspaceRoot& root, const FileExistsArgs& args) {
  auto resolved = workspace::resolve_workspace_target_path(root, args.path);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kInvalidPathForFileExists);
  if (auto refused = refuse_sensitive(*resolved, kExistenceChecks)) {
    return std::move(*refused);
  }
  json type = nullptr;
  auto file = resolved->open(O_PATH);
  auto stat = file.has_value() ? os::stat_fd(file->get()) : std::move(file).error();
  if (stat.has_value()) {
    type = stat->type == os::FileType::Regular     ? "file"
           : stat->type == os::FileType::Directory ? "directory"
                                                   : "other";
  }
  return json{{"path", display_path(*resolved, args.path)},
              {"exists", stat.has_value()},
              {"type", std::move(type)}};
}

}  // namespace kestrovale::app::commands::tools
