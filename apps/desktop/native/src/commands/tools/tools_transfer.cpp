// The copy, move and folder tools: copy_file, move_file, create_directory and delete_directory.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "os/files.h"
#include "os/utf8.h"
#include "src/commands/tools/tools_internal.h"

namespace kestrovale::app::commands::tools {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kRequired = "{} is required";
constexpr std::string_view kFileNotFound = "file not found or not readable";
constexpr std::string_view kMetadataError = "metadata error: {}";
constexpr std::string_view kSourceNotRegular = "source path is not a regular file";
constexpr std::string_view kSourceTooLarge = "source file is too large (";
constexpr std::string_view kInvalidDestination = "invalid destination path";
constexpr std::string_view kSameFile = "source and destination are the same file";
constexpr std::string_view kDestinationDenied = "destination denied on desktop: {}";
constexpr std::string_view kMoveDenied = "move denied on desktop: {}";
constexpr std::string_view kDeleteDenied = "delete denied on desktop: {}";
constexpr std::string_view kNoParent = "destination parent directory does not exist";
constexpr std::string_view kCreateParentsFailed = "failed to create parent directories: {}";
constexpr std::string_view kDestinationIsDirectory = "destination path is a directory";
constexpr std::string_view kDestinationExists = "destination already exists and overwrite is false";
constexpr std::string_view kCopyFailed = "copy failed: {}";
constexpr std::string_view kOverwriteFailed = "failed to overwrite destination: {}";
constexpr std::string_view kMoveFailed = "move failed: {}; copy fallback failed: {}";
constexpr std::string_view kMoveFailedAfterCopy = "move failed after copy fallback: {}";
constexpr std::string_view kInvalidPathForCreate = "invalid path for create_directory";
constexpr std::string_view kTargetIsFile = "target path is a file";
constexpr std::string_view kCreateFailed = "create_directory failed: {}";
constexpr std::string_view kDirectoryNotFound = "directory not found";
constexpr std::string_view kProtectedDirectory = "protected workspace directory";
constexpr std::string_view kNotADirectory = "path is not a directory";
constexpr std::string_view kDeleteFailed = "delete_directory failed: {}";

constexpr std::string_view kRead = "read";
constexpr std::string_view kWrite = "write";
constexpr std::string_view kDirectoryCreation = "directory creation";
constexpr std::string_view kDirectoryDeletion = "directory deletion";

os::Error with_text(std::string_view pattern, std::string_view text) {
  return tool_error(fmt::format(fmt::runtime(pattern), text));
}

os::Result<std::string> require_path_field(const std::optional<std::string>& value,
                                           std::string_view field) {
  const std::string_view trimmed = value.has_value() ? trim_unicode_whitespace(*value) : "";
  if (trimmed.empty()) return with_text(kRequired, field);
  return std::string(trimmed);
}

struct Source {
  workspace::WorkspacePath path;
  std::uint64_t size = 0;
};

os::Result<Source> resolve_copy_source(std::string_view root, std::string_view source) {
  auto resolved = workspace::resolve_workspace_path(root, source);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kFileNotFound);
  if (auto refused = refuse_sensitive(resolved->path(), kRead)) return std::move(*refused);
  auto stat = os::stat_path(resolved->path(), os::Links::Follow);
  if (!stat.has_value()) return with_text(kMetadataError, stat.error().text);
  // Anything but a regular file: a FIFO or device would never end a copy.
  if (stat->type != os::FileType::Regular) return tool_error(std::string(kSourceNotRegular));
  if (stat->size > kMaxToolFileBytes) return too_large(kSourceTooLarge, stat->size);
  return Source{std::move(resolved).value(), stat->size};
}

os::Result<workspace::WorkspacePath> resolve_copy_destination(std::string_view root,
                                                              std::string_view destination) {
  auto resolved = workspace::resolve_workspace_target_path(root, destination);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kInvalidDestination);
  if (auto refused = refuse_sensitive(resolved->path(), kWrite)) return std::move(*refused);
  return resolved;
}

// Answers whether the destination exists (then it is a file that may be replaced).
os::Result<bool> prepare_copy_destination(const std::filesystem::path& destination,
                                          const TransferFileArgs& args) {
  if (auto label = check_protected_write_path(destination)) {
    return with_text(kDestinationDenied, *label);
  }
  const std::filesystem::path parent = destination.parent_path();
  if (!os::stat_path(parent, os::Links::Follow).has_value()) {
    if (!args.create_directories) return tool_error(std::string(kNoParent));
    if (auto made = os::create_directories(parent); !made.has_value()) {
      return with_text(kCreateParentsFailed, made.error().text);
    }
  }
  auto existing = os::stat_path(destination, os::Links::Follow);
  if (!existing.has_value()) return false;
  if (existing->type == os::FileType::Directory) {
    return tool_error(std::string(kDestinationIsDirectory));
  }
  if (!args.overwrite) return tool_error(std::string(kDestinationExists));
  return true;
}

// Both paths checked and the destination prepared: what copy and move share.
struct Transfer {
  std::string source_argument;
  std::string destination_argument;
  Source source;
  workspace::WorkspacePath destination;
  bool destination_exists = false;
};

os::Result<Transfer> prepare_transfer(std::string_view root, const TransferFileArgs& args,
                                      std::optional<std::string_view> move_prefix) {
  auto source_argument = require_path_field(args.source_path, "sourcePath");
  if (!source_argument.has_value()) return std::move(source_argument).error();
  auto destination_argument = require_path_field(args.destination_path, "destinationPath");
  if (!destination_argument.has_value()) return std::move(destination_argument).error();
  auto source = resolve_copy_source(root, *source_argument);
  if (!source.has_value()) return std::move(source).error();
  if (move_prefix.has_value()) {
    if (auto label = check_protected_write_path(source->path.path())) {
      return with_text(*move_prefix, *label);
    }
  }
  auto destination = resolve_copy_destination(root, *destination_argument);
  if (!destination.has_value()) return std::move(destination).error();
  if (source->path.path() == destination->path()) return tool_error(std::string(kSameFile));
  auto exists = prepare_copy_destination(destination->path(), args);
  if (!exists.has_value()) return std::move(exists).error();
  return Transfer{std::move(source_argument).value(), std::move(destination_argument).value(),
                  std::move(source).value(), std::move(destination).value(), *exists};
}

// Moves by copying when a rename cannot (another file system): the file ends up at exactly one
// of the two places.
ToolOutcome move_by_copy(const Transfer& transfer, const os::Error& rename_error) {
  const std::filesystem::path& from = transfer.source.path.path();
  const std::filesystem::path& to = transfer.destination.path();
  if (auto copied = os::copy_regular_file(from, to); !copied.has_value()) {
    return tool_error(
        fmt::format(fmt::runtime(kMoveFailed), rename_error.text, copied.error().text));
  }
  if (auto removed = os::remove_file(from); !removed.has_value()) {
    (void)os::remove_file(to);
    return with_text(kMoveFailedAfterCopy, removed.error().text);
  }
  return json();
}

// True when the final component of `path` is ".git" or "node_modules", or the path runs through
// such a folder.
bool is_protected_directory(const std::filesystem::path& path) {
  const std::string name = path.has_filename() ? path.filename().string() : std::string();
  if (name == ".git" || name == "node_modules") return true;
  std::string text = os::utf8_lossy(path.string());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text.find("/.git/") != std::string::npos ||
         text.find("/node_modules/") != std::string::npos;
}

}  // namespace

ToolOutcome copy_file_tool(std::string_view root, const CopyFileArgs& args) {
  auto transfer = prepare_transfer(root, args, std::nullopt);
  if (!transfer.has_value()) return std::move(transfer).error();
  const auto& source = transfer->source.path;
  const auto& destination = transfer->destination;
  if (auto copied = os::copy_regular_file(source.path(), destination.path()); !copied.has_value()) {
    return with_text(kCopyFailed, copied.error().text);
  }
  return json{{"sourcePath", display_path(source, transfer->source_argument)},
              {"destinationPath", display_path(destination, transfer->destination_argument)},
              {"size", transfer->source.size}};
}

ToolOutcome move_file_tool(std::string_view root, const MoveFileArgs& args) {
  auto transfer = prepare_transfer(root, args, kMoveDenied);
  if (!transfer.has_value()) return std::move(transfer).error();
  const std::filesystem::path& from = transfer->source.path.path();
  const std::filesystem::path& to = transfer->destination.path();
  if (transfer->destination_exists) {
    if (auto removed = os::remove_file(to); !removed.has_value()) {
      return with_text(kOverwriteFailed, removed.error().text);
    }
  }
  // Never replaces a file that appeared after the checks: that one was not asked to go.
  if (auto renamed = os::rename_path(from, to, false); !renamed.has_value()) {
    if (renamed.error().os_errno == EEXIST) return tool_error(std::string(kDestinationExists));
    if (auto moved = move_by_copy(*transfer, renamed.error()); !moved.has_value()) return moved;
  }
  return json{
      {"sourcePath", transfer->source_argument},
      {"destinationPath", display_path(transfer->destination, transfer->destination_argument)},
      {"size", transfer->source.size}};
}

ToolOutcome create_directory_tool(std::string_view root, const CreateDirectoryArgs& args) {
  auto resolved = workspace::resolve_workspace_target_path(root, args.path);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kInvalidPathForCreate);
  const std::filesystem::path& path = resolved->path();
  if (auto refused = refuse_sensitive(path, kDirectoryCreation)) return std::move(*refused);
  if (auto existing = os::stat_path(path, os::Links::Follow); existing.has_value()) {
    if (existing->type != os::FileType::Directory) return tool_error(std::string(kTargetIsFile));
    return json{
        {"path", args.path}, {"created", false}, {"alreadyExists", true}, {"operation", "noop"}};
  }
  auto made = args.recursive ? os::create_directories(path) : os::create_directory(path);
  if (!made.has_value()) return with_text(kCreateFailed, made.error().text);
  return json{{"path", display_path(*resolved, args.path)},
              {"created", true},
              {"alreadyExists", false},
              {"operation", "create_directory"}};
}

ToolOutcome delete_directory_tool(std::string_view root, const DeleteDirectoryArgs& args) {
  auto resolved = workspace::resolve_workspace_path(root, args.path);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kDirectoryNotFound);
  const std::filesystem::path& path = resolved->path();
  // A link to the workspace root must not delete the workspace: the root is never a target.
  if (path == resolved->root()) return tool_error(std::string(kDirectoryNotFound));
  if (auto refused = refuse_sensitive(path, kDirectoryDeletion)) return std::move(*refused);
  if (is_protected_directory(path)) return with_text(kDeleteDenied, kProtectedDirectory);
  auto stat = os::stat_path(path, os::Links::Follow);
  if (!stat.has_value()) return with_text(kMetadataError, stat.error().text);
  if (stat->type != os::FileType::Directory) return tool_error(std::string(kNotADirectory));
  auto removed = args.recursive ? os::remove_tree(path) : os::remove_directory(path);
  if (!removed.has_value()) return with_text(kDeleteFailed, removed.error().text);
  return json{{"path", display_path(*resolved, args.path)}, {"deleted", true}};
}

}  // namespace kestrovale::app::commands::tools
