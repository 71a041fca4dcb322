// The file editing tools: create_file, update_file, search_replace, insert_at_line and
// delete_file. Every write replaces the target through os::write_file_atomic_at, in the target's
// folder opened beneath the workspace root.
#include <fmt/format.h>

#include <vector>

#include "os/files.h"
#include "src/commands/tools/tools_internal.h"

namespace kestrovale::app::commands::tools {
namespace {

using json = nlohmann::ordered_json;

// Both texts stop at the open parenthesis because the byte count is handed to too_large
// separately.
constexpr std::string_view kContentTooLarge = "content is too large (";
constexpr std::string_view kResultTooLarge = "resulting file is too large (";
constexpr std::string_view kInvalidPathForCreate = "invalid path for create_file";
constexpr std::string_view kAlreadyExists = "file already exists and overwrite is false";
constexpr std::string_view kTargetIsDirectory = "target path is a directory";
constexpr std::string_view kIsDirectory = "path is a directory; use a dedicated directory tool";
constexpr std::string_view kWriteFailed = "write failed: {}";
constexpr std::string_view kBackupFailed = "backup failed: {}";
constexpr std::string_view kDeleteFailed = "delete failed: {}";
constexpr std::string_view kEmptyOldString = "old_string must not be empty";
constexpr std::string_view kOldStringNotFound = "old_string not found in file";
constexpr std::string_view kLineZero = "line must be >= 1";
constexpr std::string_view kBeyondEnd = "line is beyond end of file";

constexpr std::string_view kDelete = "delete";
constexpr std::string_view kBackupSuffix = ".kvbak";

// Replaces the file `name` of the open `folder` with `bytes`.
ToolOutcome write_whole_file(const os::Result<os::UniqueFd>& folder,
                             const std::filesystem::path& name, std::string_view bytes) {
  // The folder arrives as an unchecked result, so callers can pass open_parent() straight in and a
  // folder that failed to open is reported as a failed write.
  if (!folder.has_value()) return tool_error(kWriteFailed, folder.error().text);
  if (auto written = os::write_file_atomic_at(folder->get(), name, bytes); !written.has_value()) {
    return tool_error(kWriteFailed, written.error().text);
  }
  // The null value just signals success; the tools test for an error and then build their own
  // answer.
  return json();
}

// This form opens the parent folder for a single write. update_file_tool uses the other one,
// because its backup and its write share one folder descriptor.
ToolOutcome write_whole_file(const workspace::WorkspacePath& path, std::string_view bytes) {
  return write_whole_file(path.open_parent(), path.name(), bytes);
}

// The open regular file an update or deletion works on, with its metadata.
struct OpenedFile {
  // An O_PATH descriptor identifies the file and can be examined, but cannot be read from, which
  // is why back_up reopens it first.
  os::UniqueFd fd;  // O_PATH
  // Taken from the descriptor and not from the name, so it describes the same file as fd even if
  // the name is replaced meanwhile.
  os::FileStat stat;
};

// O_PATH needs no read permission on the file and does not wait on a FIFO. The file type is left
// to the callers, since delete_file has a message of its own for directories.
os::Result<OpenedFile> open_existing(const workspace::WorkspacePath& path) {
  auto file = path.open(O_PATH);
  if (!file.has_value()) return tool_error(kMetadataError, file.error().text);
  auto stat = os::stat_fd(file->get());
  if (!stat.has_value()) return tool_error(kMetadataError, stat.error().text);
  return OpenedFile{std::move(file).value(), *stat};
}

// Copies the open `file` to its backup copy beside it in the open `folder`, as a new file: a
// link or hard link planted at the backup's name is replaced, never written through.
os::Result<void> back_up(const os::UniqueFd& file, const os::Result<os::UniqueFd>& folder,
                         const std::filesystem::path& name) {
  if (!folder.has_value()) return folder.error();
  // Reopening the descriptor, and not the name, makes the copy come from the file that was
  // checked. O_NONBLOCK keeps the open from waiting, and O_NOCTTY keeps a terminal from becoming
  // the controlling one.
  auto readable = os::reopen(file.get(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!readable.has_value()) return std::move(readable).error();
  return os::copy_file_atomic_at(readable->get(), folder->get(), backup_name(name.string()), true);
}

// The existing file an edit works on: resolved, not sensitive, its text read.
struct EditTarget {
  // Kept beside the text so that the edited result goes back to the path it was read from, without
  // resolving the argument again.
  workspace::WorkspacePath path;
  std::string text;
};

os::Result<EditTarget> open_edit_target(const workspace::WorkspaceRoot& root,
                                        std::string_view argument) {
  auto resolved = workspace::resolve_workspace_path(root, argument);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kFileNotFound);
  // This comes before the read, so the text of a refused file is not loaded.
  if (auto refused = refuse_sensitive(*resolved, kWrite)) return std::move(*refused);
  auto text = read_text_file(*resolved, std::nullopt);
  if (!text.has_value()) return std::move(text).error();
  return EditTarget{std::move(resolved).value(), std::move(text).value()};
}

// Checks what exists at create_file's target and makes its parent folders.
os::Result<void> prepare_create_target(const workspace::WorkspacePath& target,
                                       const CreateFileArgs& args) {
  auto file = target.open(O_PATH);
  // A failed open or stat, whatever its reason, is handled as if nothing existed at the target.
  auto existing = file.has_value() ? os::stat_fd(file->get()) : std::move(file).error();
  if (existing.has_value()) {
    // Tested before the type, so with overwrite off an existing directory is also reported as an
    // existing file. The more exact messages below appear when overwrite is on.
    if (!args.overwrite) return tool_error(std::string(kAlreadyExists));
    if (existing->type == os::FileType::Directory) {
      return tool_error(std::string(kTargetIsDirectory));
    }
    if (existing->type != os::FileType::Regular) return tool_error(std::string(kNotRegularFile));
  }
  // Folders are made when they were asked for and the parent cannot be opened. Without
  // create_directories a missing parent passes here and comes back as a failed write.
  if (!args.create_directories || target.open_parent(O_PATH).has_value()) return {};
  if (auto made = target.create_directories(false); !made.has_value()) {
    return tool_error(kCreateParentsFailed, made.error().text);
  }
  return {};
}

// One line of a file with the line end that followed it ("\r\n", "\n", or none for a last line
// without one).
struct Line {
  // Both members are views, so the text that was split must outlive the lines. In
  // insert_at_line_tool they point into two strings, the file's text and the normalised content.
  std::string_view text;
  std::string_view ending;
};

// Joining the texts and endings in order gives the input back. "a\r\nb" becomes "a" with "\r\n"
// and "b" with no ending; "a\n" is one line, with no empty line after it; empty text gives no
// lines. A lone "\r" stays part of the text.
std::vector<Line> split_lines_with_endings(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back({text, {}});
      break;
    }
    // The test end > 0 keeps a line that is just "\n" from reading before the start of the view.
    const bool crlf = end > 0 && text[end - 1] == '\r';
    lines.push_back(
        {text.substr(0, crlf ? end - 1 : end), text.substr(crlf ? end - 1 : end, crlf ? 2 : 1)});
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The lines to insert, from content whose "\r\n" became "\n": split at every "\n"; when the
// content ends with "\n", the empty pieces at its end go; never less than one (empty) line.
std::vector<Line> content_lines(std::string_view normalised) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = normalised.find('\n', start);
    // For the last piece end is npos, and the huge count that results is cut by substr to what
    // remains.
    lines.push_back({normalised.substr(start, end - start), {}});
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // "a\n\nb" keeps its empty middle line and gives three lines, while "a\n\n" is cut back to "a".
  // Content of "\n" alone loses both its empty pieces, and the step after this puts one empty line
  // back.
  if (!normalised.empty() && normalised.ends_with('\n')) {
    while (!lines.empty() && lines.back().text.empty()) lines.pop_back();
  }
  if (lines.empty()) lines.push_back({});
  return lines;
}

std::string normalise_line_ends(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    // Drops a "\r" directly before "\n" and keeps the others: "a\r\nb\r" becomes "a\nb\r".
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    out += content[i];
  }
  return out;
}

// Every line keeps its own end; a line that had none, or a new one, gets the file's line end
// (that of its first line, "\n" when it has none) unless it ends a file that had no final one.
std::string join_lines(const std::vector<Line>& lines, bool final_newline) {
  std::string_view eol = "\n";
  if (!lines.empty() && lines.front().ending == "\r\n") eol = "\r\n";
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out.append(lines[i].text);
    const bool last = i + 1 == lines.size();
    if (!lines[i].ending.empty()) {
      out.append(lines[i].ending);
    } else if (!last || final_newline) {
      out.append(eol);
    }
  }
  return out;
}

}  // namespace

// "notes.txt" becomes "notes.txt.kvbak". A name without a dot, or whose last dot comes first, gets
// an extra dot: "Makefile" becomes "Makefile..kvbak" and ".env" becomes ".env..kvbak".
std::string backup_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const bool has_extension = name != ".." && dot != std::string_view::npos && dot != 0;
  return std::string(name) + (has_extension ? "" : ".") + std::string(kBackupSuffix);
}

ToolOutcome create_file_tool(const workspace::WorkspaceRoot& root, const CreateFileArgs& args) {
  if (args.content.size() > kMaxToolFileBytes)
    return too_large(kContentTooLarge, args.content.size());
  auto resolved = workspace::resolve_workspace_target_path(root, args.path);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kInvalidPathForCreate);
  // Checked before prepare_create_target, so a refused path does not leave new folders behind.
  if (auto refused = refuse_sensitive(*resolved, kWrite)) return std::move(*refused);
  if (auto prepared = prepare_create_target(*resolved, args); !prepared.has_value()) {
    return std::move(prepared).error();
  }
  if (auto written = write_whole_file(*resolved, args.content); !written.has_value()) {
    return written;
  }
  return json{{"path", display_path(*resolved, args.path)}, {"size", args.content.size()}};
}

ToolOutcome update_file_tool(const workspace::WorkspaceRoot& root, const UpdateFileArgs& args) {
  if (args.content.size() > kMaxToolFileBytes)
    return too_large(kContentTooLarge, args.content.size());
  auto resolved = workspace::resolve_workspace_path(root, args.path);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kFileNotFound);
  if (auto refused = refuse_sensitive(*resolved, kWrite)) return std::move(*refused);
  auto file = open_existing(*resolved);
  if (!file.has_value()) return std::move(file).error();
  if (file->stat.type != os::FileType::Regular) return tool_error(std::string(kNotRegularFile));
  // Opened once for both the backup and the write, so they land in the same directory even if its
  // path changes between them. If opening fails, the first of the two steps that runs reports it.
  const auto folder = resolved->open_parent();
  // A request that does not mention backup gets one.
  if (args.backup.value_or(true)) {
    // Returning here leaves the file as it was: the old content is not replaced until its copy
    // exists.
    if (auto copied = back_up(file->fd, folder, resolved->name()); !copied.has_value()) {
      return tool_error(kBackupFailed, copied.error().text);
    }
  }
  if (auto written = write_whole_file(folder, resolved->name(), args.content);
      !written.has_value()) {
    return written;
  }
  return json{{"path", display_path(*resolved, args.path)}, {"size", args.content.size()}};
}

ToolOutcome search_replace_tool(const workspace::WorkspaceRoot& root,
                                const SearchReplaceArgs& args) {
  // An empty string is found at every position without moving forward, so the replace_all loop
  // below would not end.
  if (args.old_string.empty()) return tool_error(std::string(kEmptyOldString));
  auto target = open_edit_target(root, args.path);
  if (!target.has_value()) return std::move(target).error();
  const std::string& text = target->text;
  std::size_t at = text.find(args.old_string);
  if (at == std::string::npos) return tool_error(std::string(kOldStringNotFound));

  std::string result;
  // Marks how much of the original is already in result. The search runs on the original, so a
  // new_string that contains old_string is not replaced again, and matches do not overlap: with
  // replace_all, "aa" to "b" turns "aaa" into "ba" with one replacement.
  std::size_t copied = 0;
  std::size_t replacements = 0;
  while (at != std::string::npos) {
    result.append(text, copied, at - copied).append(args.new_string);
    copied = at + args.old_string.size();
    ++replacements;
    if (!args.replace_all) break;
    at = text.find(args.old_string, copied);
  }
  result.append(text, copied);
  // The limit is tested on the finished text, since replacements can make a file grow, and before
  // anything is written.
  if (result.size() > kMaxToolFileBytes) return too_large(kResultTooLarge, result.size());
  if (auto written = write_whole_file(target->path, result); !written.has_value()) {
    return written;
  }
  return json{{"path", display_path(target->path, args.path)}, {"replacements", replacements}};
}

ToolOutcome insert_at_line_tool(const workspace::WorkspaceRoot& root,
                                const InsertAtLineArgs& args) {
  const std::size_t line = args.line.value;
  // Must come first: line is unsigned, so line - 1 below would wrap around for zero.
  if (line == 0) return tool_error(std::string(kLineZero));
  auto target = open_edit_target(root, args.path);
  if (!target.has_value()) return std::move(target).error();
  const std::string& text = target->text;

  std::vector<Line> lines = split_lines_with_endings(text);
  const std::size_t count = lines.size();
  if ((count > 0 && line > count) || (count == 0 && line != 1)) {
    return tool_error(std::string(kBeyondEnd));
  }
  std::size_t index = 0;
  if (count > 0) index = args.position == InsertPosition::Before ? line - 1 : line;
  // Has to be a named string: the inserted lines are views into it until join_lines has copied
  // them.
  const std::string normalised = normalise_line_ends(args.content);
  const std::vector<Line> inserted = content_lines(normalised);
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index), inserted.begin(),
               inserted.end());

  // Decided by the original file and not by the content. An empty file counts as having no final
  // line end, so inserting "x\n" into it writes "x".
  const std::string result = join_lines(lines, !text.empty() && text.ends_with('\n'));
  if (result.size() > kMaxToolFileBytes) return too_large(kResultTooLarge, result.size());
  if (auto written = write_whole_file(target->path, result); !written.has_value()) {
    return written;
  }
  return json{{"path", display_path(target->path, args.path)}, {"line", index + 1}};
}

ToolOutcome delete_file_tool(const workspace::WorkspaceRoot& root, const DeleteFileArgs& args) {
  auto resolved = workspace::resolve_workspace_path(root, args.path);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kFileNotFound);
  const std::filesystem::path& path = resolved->path();
  if (auto refused = refuse_sensitive(*resolved, kDelete)) return std::move(*refused);
  // Deletion has this second check besides refuse_sensitive. A returned label means the path is
  // protected, and it goes into the message.
  if (auto label = check_protected_write_path(path)) return tool_error(kDeleteDenied, *label);
  auto file = open_existing(*resolved);
  if (!file.has_value()) return std::move(file).error();
  // Tested before the general type check, which would otherwise also catch directories and lose
  // the hint about the directory tool.
  if (file->stat.type == os::FileType::Directory) return tool_error(std::string(kIsDirectory));
  if (file->stat.type != os::FileType::Regular) return tool_error(std::string(kNotRegularFile));
  // The name is removed inside the folder opened beneath the root: unlink never follows a link.
  auto folder = resolved->open_parent();
  auto removed = folder.has_value() ? os::remove_file_at(folder->get(), resolved->name())
                                    : std::move(folder).error();
  if (!removed.has_value()) return tool_error(kDeleteFailed, removed.error().text);
  return json{{"path", display_path(*resolved, args.path)}};
}

}  // namespace kestrovale::app::commands::tools
