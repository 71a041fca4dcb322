// The argument records of the agent's tools, read from the JSON value that arrives as "args" of
// exec_tool: by key from an object, or by position (in field order) from an array. Keys are
// snake_case with a few camelCase aliases; the copy, move and create records use camelCase keys.
// Keys a record does not name are ignored. A std::optional member also takes null as absent;
// every other member refuses null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "src/args.h"

namespace kestrovale::app::commands::tools {

struct ReadFileArgs {
  std::string path;
  std::optional<args::Usize> start_line;
  std::optional<args::Usize> end_line;
};

struct ListFilesArgs {
  std::string path = ".";
  bool recursive = false;
};

struct GetFileInfoArgs {
  std::string path;
  bool include_content = false;
};

struct FileExistsArgs {
  std::string path;
};

struct CreateFileArgs {
  std::string path;
  std::string content;
  bool overwrite = true;
  bool create_directories = true;
};

struct UpdateFileArgs {
  std::string path;
  std::string content;
  std::optional<bool> backup;  // absent means true
};

struct SearchReplaceArgs {
  std::string path;
  std::string old_string;
  std::string new_string;
  bool replace_all = false;
};

enum class InsertPosition { Before, After };

struct InsertAtLineArgs {
  std::string path;
  args::Usize line;
  std::string content;
  InsertPosition position = InsertPosition::Before;
};

struct DeleteFileArgs {
  std::string path;
};

// copy_file and move_file; the tools report a missing source or destination themselves.
struct TransferFileArgs {
  std::optional<std::string> source_path;
  std::optional<std::string> destination_path;
  bool overwrite = false;
  bool create_directories = true;
};
struct CopyFileArgs : TransferFileArgs {};
struct MoveFileArgs : TransferFileArgs {};

struct CreateDirectoryArgs {
  std::string path;
  bool recursive = true;
};

struct DeleteDirectoryArgs {
  std::string path;
  bool recursive = false;
};

struct SearchInFilesArgs {
  std::string query;
  std::string path = ".";
  std::optional<std::string> include_pattern;
  std::optional<std::string> exclude_pattern;
};

struct RunCommandArgs {
  std::string command;
  std::optional<std::string> working_dir;
  std::optional<std::uint64_t> timeout_ms;
};

struct GitStatusArgs {
  std::optional<std::string> cwd;
};

struct GitDiffArgs {
  std::optional<std::string> path;
  std::optional<std::string> file;
  std::optional<std::string> cwd;
  bool staged = false;
};

struct GitAddArgs {
  std::optional<std::string> path;
  std::optional<std::string> file;
  std::optional<std::vector<std::string>> files;
  std::optional<std::string> cwd;
  bool all = false;
};

struct GitCommitArgs {
  std::string message;
  std::optional<std::vector<std::string>> files;
  std::optional<std::string> cwd;
  bool allow_empty = false;
};

struct GitPullArgs {
  std::optional<std::string> remote;
  std::optional<std::string> branch;
  std::optional<std::string> cwd;
  bool rebase = false;
  bool ff_only = false;
};

struct GitPushArgs {
  std::optional<std::string> remote;
  std::optional<std::string> branch;
  std::optional<std::string> cwd;
  bool set_upstream = false;
  bool force_with_lease = false;
};

}  // namespace kestrovale::app::commands::tools

namespace kestrovale::app::args {

template <>
struct Record<commands::tools::ReadFileArgs> {
  using T = commands::tools::ReadFileArgs;
  static constexpr std::string_view kName = "ReadFileArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("path", &T::path),
                           field("start_line", &T::start_line).with_default(),
                           field("end_line", &T::end_line).with_default());
  }
};

template <>
struct Record<commands::tools::ListFilesArgs> {
  using T = commands::tools::ListFilesArgs;
  static constexpr std::string_view kName = "ListFilesArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("path", &T::path).with_default(),
                           field("recursive", &T::recursive).with_default());
  }
};

template <>
struct Record<commands::tools::GetFileInfoArgs> {
  using T = commands::tools::GetFileInfoArgs;
  static constexpr std::string_view kName = "GetFileInfoArgs";
  static constexpr auto fields() {
    return std::make_tuple(
        field("path", &T::path),
        field("include_content", &T::include_content).alias("includeContent").with_default());
  }
};

template <>
struct Record<commands::tools::FileExistsArgs> {
  using T = commands::tools::FileExistsArgs;
  static constexpr std::string_view kName = "FileExistsArgs";
  static constexpr auto fields() { return std::make_tuple(field("path", &T::path)); }
};

template <>
struct Record<commands::tools::CreateFileArgs> {
  using T = commands::tools::CreateFileArgs;
  static constexpr std::string_view kName = "CreateFileArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("path", &T::path), field("content", &T::content),
                           field("overwrite", &T::overwrite).with_default(),
                           field("createDirectories", &T::create_directories).with_default());
  }
};

template <>
struct Record<commands::tools::UpdateFileArgs> {
  using T = commands::tools::UpdateFileArgs;
  static constexpr std::string_view kName = "UpdateFileArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("path", &T::path), field("content", &T::content),
                           field("backup", &T::backup).with_default());
  }
};

template <>
struct Record<commands::tools::SearchReplaceArgs> {
  using T = commands::tools::SearchReplaceArgs;
  static constexpr std::string_view kName = "SearchReplaceArgs";
  static constexpr auto fields() {
    return std::make_tuple(
        field("path", &T::path), field("old_string", &T::old_string),
        field("new_string", &T::new_string),
        field("replace_all", &T::replace_all).alias("replaceAll").with_default());
  }
};

template <>
struct Variants<commands::tools::InsertPosition> {
  static constexpr std::string_view kName = "InsertPosition";
  static constexpr std::array kList{variant("before", commands::tools::InsertPosition::Before),
                                    variant("after", commands::tools::InsertPosition::After)};
};

template <>
struct Record<commands::tools::InsertAtLineArgs> {
  using T = commands::tools::InsertAtLineArgs;
  static constexpr std::string_view kName = "InsertAtLineArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("path", &T::path), field("line", &T::line),
                           field("content", &T::content),
                           field("position", &T::position).with_default());
  }
};

template <>
struct Record<commands::tools::DeleteFileArgs> {
  using T = commands::tools::DeleteFileArgs;
  static constexpr std::string_view kName = "DeleteFileArgs";
  static constexpr auto fields() { return std::make_tuple(field("path", &T::path)); }
};

// The fields of copy_file and move_file, read into the derived record `T`.
template <class T>
constexpr auto transfer_fields() {
  using Base = commands::tools::TransferFileArgs;
  return std::make_tuple(
      field("sourcePath", static_cast<std::optional<std::string> T::*>(&Base::source_path))
          .alias("source")
          .with_default(),
      field("destinationPath",
            static_cast<std::optional<std::string> T::*>(&Base::destination_path))
          .alias("destination")
          .with_default(),
      field("overwrite", static_cast<bool T::*>(&Base::overwrite)).with_default(),
      field("createDirectories", static_cast<bool T::*>(&Base::create_directories)).with_default());
}

template <>
struct Record<commands::tools::CopyFileArgs> {
  static constexpr std::string_view kName = "CopyFileArgs";
  static constexpr auto fields() { return transfer_fields<commands::tools::CopyFileArgs>(); }
};

template <>
struct Record<commands::tools::MoveFileArgs> {
  static constexpr std::string_view kName = "MoveFileArgs";
  static constexpr auto fields() { return transfer_fields<commands::tools::MoveFileArgs>(); }
};

template <>
struct Record<commands::tools::CreateDirectoryArgs> {
  using T = commands::tools::CreateDirectoryArgs;
  static constexpr std::string_view kName = "CreateDirectoryArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("path", &T::path),
                           field("recursive", &T::recursive).with_default());
  }
};

template <>
struct Record<commands::tools::DeleteDirectoryArgs> {
  using T = commands::tools::DeleteDirectoryArgs;
  static constexpr std::string_view kName = "DeleteDirectoryArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("path", &T::path),
                           field("recursive", &T::recursive).with_default());
  }
};

template <>
struct Record<commands::tools::SearchInFilesArgs> {
  using T = commands::tools::SearchInFilesArgs;
  static constexpr std::string_view kName = "SearchInFilesArgs";
  static constexpr auto fields() {
    return std::make_tuple(
        field("query", &T::query), field("path", &T::path).with_default(),
        field("include_pattern", &T::include_pattern).alias("includePattern").with_default(),
        field("exclude_pattern", &T::exclude_pattern).alias("excludePattern").with_default());
  }
};

template <>
struct Record<commands::tools::RunCommandArgs> {
  using T = commands::tools::RunCommandArgs;
  static constexpr std::string_view kName = "RunCommandArgs";
  static constexpr auto fields() {
    return std::make_tuple(
        field("command", &T::command),
        field("working_dir", &T::working_dir).alias("workingDir").alias("cwd").with_default(),
        field("timeout_ms", &T::timeout_ms).alias("timeoutMs").alias("timeout").with_default());
  }
};

template <>
struct Record<commands::tools::GitStatusArgs> {
  using T = commands::tools::GitStatusArgs;
  static constexpr std::string_view kName = "GitStatusArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("cwd", &T::cwd).alias("workingDir").with_default());
  }
};

template <>
struct Record<commands::tools::GitDiffArgs> {
  using T = commands::tools::GitDiffArgs;
  static constexpr std::string_view kName = "GitDiffArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("path", &T::path).with_default(),
                           field("file", &T::file).with_default(),
                           field("cwd", &T::cwd).alias("workingDir").with_default(),
                           field("staged", &T::staged).with_default());
  }
};

template <>
struct Record<commands::tools::GitAddArgs> {
  using T = commands::tools::GitAddArgs;
  static constexpr std::string_view kName = "GitAddArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("path", &T::path).with_default(),
                           field("file", &T::file).with_default(),
                           field("files", &T::files).with_default(),
                           field("cwd", &T::cwd).alias("workingDir").with_default(),
                           field("all", &T::all).with_default());
  }
};

template <>
struct Record<commands::tools::GitCommitArgs> {
  using T = commands::tools::GitCommitArgs;
  static constexpr std::string_view kName = "GitCommitArgs";
  static constexpr auto fields() {
    return std::make_tuple(
        field("message", &T::message), field("files", &T::files).with_default(),
        field("cwd", &T::cwd).alias("workingDir").with_default(),
        field("allow_empty", &T::allow_empty).alias("allowEmpty").with_default());
  }
};

template <>
struct Record<commands::tools::GitPullArgs> {
  using T = commands::tools::GitPullArgs;
  static constexpr std::string_view kName = "GitPullArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("remote", &T::remote).with_default(),
                           field("branch", &T::branch).with_default(),
                           field("cwd", &T::cwd).alias("workingDir").with_default(),
                           field("rebase", &T::rebase).with_default(),
                           field("ff_only", &T::ff_only).alias("ffOnly").with_default());
  }
};

template <>
struct Record<commands::tools::GitPushArgs> {
  using T = commands::tools::GitPushArgs;
  static constexpr std::string_view kName = "GitPushArgs";
  static constexpr auto fields() {
    return std::make_tuple(
        field("remote", &T::remote).with_default(), field("branch", &T::branch).with_default(),
        field("cwd", &T::cwd).alias("workingDir").with_default(),
        field("set_upstream", &T::set_upstream).alias("setUpstream").with_default(),
        field("force_with_lease", &T::force_with_lease).alias("forceWithLease").with_default());
  }
};

}  // namespace kestrovale::app::args
