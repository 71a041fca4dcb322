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
constexpr std::string_view kSourceNotRegular = "source path is not a regular file";
constexpr std::string_view kSourceTooLarge = "source file is too large (";
constexpr std::string_view kInvalidDestination = "invalid destination path";
constexpr std::string_view kSameFile = "source and destination are the same file";
constexpr std::string_view kDestinationDenied = "destination denied on desktop: {}";
constexpr std::string_view kMoveDenied = "move denied on desktop: {}";
constexpr std::string_view kNoParent = "destination parent directory does not exist";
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

constexpr std::string_view kDirectoryCreation = "directory creation";
constexpr std::string_view kDirectoryDeletion = "directory deletion";

os::Result<std::string> require_path_field(const std::optional<std::string>& value,
                                           std::string_view field) {
  const std::string_view trimmed = value.has_value() ? trim_unicode_whitespace(*value) : "";
  if (trimmed.empty()) return tool_error(kRequired, field);
  return std::string(trimmed);
}

// The source of a copy or move, held open (O_PATH) from its checks to the copy, so that the copy
// reads the very file that was checked.
struct Source {
  workspace::WorkspacePath path;
  os::UniqueFd file;
  std::uint64_t size = 0;
};

os::Result<Source> resolve_copy_source(const workspace::WorkspaceRoot& root,
                                       std::string_view source) {
  auto resolved = workspace::resolve_workspace_path(root, source);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kFileNotFound);
  if (auto refused = refuse_sensitive(*resolved, kRead)) return std::move(*refused);
  auto file = resolved->open(O_PATH);
  if (!file.has_value()) return tool_error(kMetadataError, file.error().text);
  auto stat = os::stat_fd(file->get());
  if (!stat.has_value()) return tool_error(kMetadataError, stat.error().text);
  // Anything but a regular file: a FIFO or device would never end a copy.
  if (stat->type != os::FileType::Regular) return tool_error(std::string(kSourceNotRegular));
  if (stat->size > kMaxToolFileBytes) return too_large(kSourceTooLarge, stat->size);
  return Source{std::move(resolved).value(), std::move(file).value(), stat->size};
}

os::Result<workspace::WorkspacePath> resolve_copy_destination(const workspace::WorkspaceRoot& root,
                                                              std::string_view destination) {
  auto resolved = workspace::resolve_workspace_target_path(root, destination);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kInvalidDestination);
  if (auto refused = refuse_sensitive(*resolved, kWrite)) return std::move(*refused);
  return resolved;
}

// Answers whether the destination exists (then it is a file that may be replaced).
os::Result<bool> prepare_copy_destination(const workspace::WorkspacePath& destination,
                                          const TransferFileArgs& args) {
  if (auto label = check_protected_write_path(destination.path())) {
    return tool_error(kDestinationDenied, *label);
  }
  if (!destination.open_parent(O_PATH).has_value()) {
    if (!args.create_directories) return tool_error(std::string(kNoParent));
    if (auto made = destination.create_directories(false); !made.has_value()) {
      return tool_error(kCreateParentsFailed, made.error().text);
    }
  }
  auto file = destination.open(O_PATH);
  auto existing = file.has_value() ? os::stat_fd(file->get()) : std::move(file).error();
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

os::Result<Transfer> prepare_transfer(const workspace::WorkspaceRoot& root,
                                      const TransferFileArgs& args,
                                      std::optional<std::string_view> move_prefix) {
  auto source_argument = require_path_field(args.source_path, "sourcePath");
  if (!source_argument.has_value()) return std::move(source_argument).error();
  auto destination_argument = require_path_field(args.destination_path, "destinationPath");
  if (!destination_argument.has_value()) return std::move(destination_argument).error();
  auto source = resolve_copy_source(root, *source_argument);
  if (!source.has_value()) return std::move(source).error();
  if (move_prefix.has_value()) {
    if (auto label = check_protected_write_path(source->path.path())) {
      return tool_error(*move_prefix, *label);
    }
  }
  auto destination = resolve_copy_destination(root, *destination_argument);
  if (!destination.has_value()) return std::move(destination).error();
  if (source->path.path() == destination->path()) return tool_error(std::string(kSameFile));
  auto exists = prepare_copy_destination(*destination, args);
  if (!exists.has_value()) return std::move(exists).error();
  return Transfer{std::move(source_argument).value(), std::move(destination_argument).value(),
                  std::move(source).value(), std::move(destination).value(), *exists};
}

// Copies the source to the destination as a new file renamed into place: a link or hard link at
// the destination is replaced, never written through. Without `replace` a file that appeared at
// the destination since the checks stays (EEXIST).
os::Result<void> copy_to_destination(const Transfer& transfer, bool replace) {
  auto readable = os::reopen(transfer.source.file.get(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!readable.has_value()) return std::move(readable).error();
  auto folder = transfer.destination.open_parent();
  if (!folder.has_value()) return std::move(folder).error();
  return os::copy_file_atomic_at(readable->get(), folder->get(), transfer.destination.name(),
                                 replace);
}

// Removes the file `path` names, inside its folder opened beneath the root.
os::Result<void> remove_in_workspace(const workspace::WorkspacePath& path) {
  auto folder = path.open_parent();
  if (!folder.has_value()) return std::move(folder).error();
  return os::remove_file_at(folder->get(), path.name());
}

// Renames the source to the destination, both reached inside their folders opened beneath the
// root; an existing destination is never replaced (EEXIST).
os::Result<void> rename_in_workspace(const Transfer& transfer) {
  auto from = transfer.source.path.open_parent();
  if (!from.has_value()) return std::move(from).error();
  auto to = transfer.destination.open_parent();
  if (!to.has_value()) return std::move(to).error();
  return os::rename_at(from->get(), transfer.source.path.name(), to->get(),
                       transfer.destination.name(), false);
}

// Moves by copying when a rename cannot (another file system): the file ends up at exactly one
// of the two places.
ToolOutcome move_by_copy(const Transfer& transfer, const os::Error& rename_error) {
  if (auto copied = copy_to_destination(transfer, false); !copied.has_value()) {
    return tool_error(
        fmt::format(fmt::runtime(kMoveFailed), rename_error.text, copied.error().text));
  }
  if (auto removed = remove_in_workspace(transfer.source.path); !removed.has_value()) {
    (void)remove_in_workspace(transfer.destination);
    return tool_error(kMoveFailedAfterCopy, removed.error().text);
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

ToolOutcome copy_file_tool(const workspace::WorkspaceRoot& root, const CopyFileArgs& args) {
  auto transfer = prepare_transfer(root, args, std::nullopt);
  if (!transfer.has_value()) return std::move(transfer).error();
  if (auto copied = copy_to_destination(*transfer, args.overwrite); !copied.has_value()) {
    if (copied.error().os_errno == EEXIST) return tool_error(std::string(kDestinationExists));
    return tool_error(kCopyFailed, copied.error().text);
  }
  const auto& source = transfer->source.path;
  const auto& destination = transfer->destination;
  return json{{"sourcePath", display_path(source, transfer->source_argument)},
              {"destinationPath", display_path(destination, transfer->destination_argument)},
              {"size", transfer->source.size}};
}

ToolOutcome move_file_tool(const workspace::WorkspaceRoot& root, const MoveFileArgs& args) {
  auto transfer = prepare_transfer(root, args, kMoveDenied);
  if (!transfer.has_value()) return std::move(transfer).error();
  if (transfer->destination_exists) {
    if (auto removed = remove_in_workspace(transfer->destination); !removed.has_value()) {
      return tool_error(kOverwriteFailed, removed.error().text);
    }
  }
  // Never replaces a file that appeared after the checks: that one was not asked to go.
  if (auto renamed = rename_in_workspace(*transfer); !renamed.has_value()) {
    if (renamed.error().os_errno == EEXIST) return tool_error(std::string(kDestinationExists));
    if (auto moved = move_by_copy(*transfer, renamed.error()); !moved.has_value()) return moved;
  }
  return json{
      {"sourcePath", transfer->source_argument},
      {"destinationPath", display_path(transfer->destination, transfer->destination_argument)},
      {"size", transfer->source.size}};
}

ToolOutcome create_directory_tool(const workspace::WorkspaceRoot& root,
                                  const CreateDirectoryArgs& args) {
  auto resolved = workspace::resolve_workspace_target_path(root, args.path);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kInvalidPathForCreate);
  if (auto refused = refuse_sensitive(*resolved, kDirectoryCreation)) {
    return std::move(*refused);
  }
  auto file = resolved->open(O_PATH);
  if (auto existing = file.has_value() ? os::stat_fd(file->get()) : std::move(file).error();
      existing.has_value()) {
    if (existing->type != os::FileType::Directory) return tool_error(std::string(kTargetIsFile));
    return json{
        {"path", args.path}, {"created", false}, {"alreadyExists", true}, {"operation", "noop"}};
  }
  os::Result<void> made;
  if (args.recursive) {
    made = resolved->create_directories(true);
  } else {
    auto folder = resolved->open_parent();
    made = folder.has_value() ? os::create_directory_at(folder->get(), resolved->name())
                              : std::move(folder).error();
  }
  if (!made.has_value()) return tool_error(kCreateFailed, made.error().text);
  return json{{"path", display_path(*resolved, args.path)},
              {"created", true},
              {"alreadyExists", false},
              {"operation", "create_directory"}};
}

ToolOutcome delete_directory_tool(const workspace::WorkspaceRoot& root,
                                  const DeleteDirectoryArgs& args) {
  auto resolved = workspace::resolve_workspace_path(root, args.path);
  if (!resolved.has_value()) return resolver_failure(resolved.error(), kDirectoryNotFound);
  const std::filesystem::path& path = resolved->path();
  // A link to the workspace root must not delete the workspace: the root is never a target.
  if (path == resolved->root()) return tool_error(std::string(kDirectoryNotFound));
  if (auto refused = refuse_sensitive(*resolved, kDirectoryDeletion)) return std::move(*refused);
  if (is_protected_directory(path)) return tool_error(kDeleteDenied, kProtectedDirectory);
  auto folder = resolved->open(O_PATH);
  if (!folder.has_value()) return tool_error(kMetadataError, folder.error().text);
  auto stat = os::stat_fd(folder->get());
  if (!stat.has_value()) return tool_error(kMetadataError, stat.error().text);
  if (stat->type != os::FileType::Directory) return tool_error(std::string(kNotADirectory));
  // Removed inside the folder that holds it, opened beneath the root; the tree below is taken
  // apart folder by folder without following a link.
  auto parent = resolved->open_parent();
  os::Result<void> removed;
  if (!parent.has_value()) {
    removed = std::move(parent).error();
  } else if (args.recursive) {
    removed = os::remove_tree_at(parent->get(), resolved->name());
  } else {
    removed = os::remove_directory_at(parent->get(), resolved->name());
  }
  if (!removed.has_value()) return tool_error(kDeleteFailed, removed.error().text);
  return json{{"path", display_path(*resolved, args.path)}, {"deleted", true}};
}

}  // namespace kestrovale::app::commands::tools
