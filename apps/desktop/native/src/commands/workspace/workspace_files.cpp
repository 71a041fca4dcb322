// The file commands of the editor and the file tree: listing the workspace, reading and saving a
// file in it, and reading a file dropped onto the window from anywhere on the machine.
#include <fcntl.h>
#include <openssl/evp.h>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "os/dir_walk.h"
#include "os/files.h"
#include "os/utf8.h"
#include "shell/runtime/runtime.h"
#include "src/args.h"
#include "src/command_router.h"
#include "src/commands/workspace/workspace_internal.h"
#include "src/workspace/glob.h"
#include "src/workspace/paths.h"
#include "src/workspace/protected_paths.h"

namespace kestrovale::app::commands::workspace {

struct ListFilesOpts {
  std::optional<args::Usize> max_depth;
  std::optional<std::vector<std::string>> exclude;
};

}  // namespace kestrovale::app::commands::workspace

namespace kestrovale::app::args {

template <>
struct Record<commands::workspace::ListFilesOpts> {
  using T = commands::workspace::ListFilesOpts;
  static constexpr std::string_view kName = "ListFilesOpts";
  static constexpr auto fields() {
    return std::make_tuple(field("maxDepth", &T::max_depth), field("exclude", &T::exclude));
  }
};

}  // namespace kestrovale::app::args

namespace kestrovale::app::commands::workspace {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using app::workspace::Glob;
using shell::runtime::run_blocking;

constexpr std::string_view kOutsideWorkspace = "path is outside the workspace";
constexpr std::string_view kNotFound = "path does not exist or is not readable";
constexpr std::string_view kRootIoError = "IO error: {}";
constexpr std::string_view kReadProtected = "Kestrovale blocks local access to protected files.";
constexpr std::string_view kWriteProtected = "Kestrovale blocks local writes to protected files.";
constexpr std::string_view kNotRegularFile = "Path is not a regular file.";
constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kBackgroundTaskFailed = "background task failed";
constexpr std::string_view kTooLargeToSave =
    "File is too large to save from the editor (2097152 bytes max).";
constexpr std::string_view kDroppedNotAccessible = "Could not access dropped file: {}";
constexpr std::string_view kDroppedNotStatable = "Could not stat dropped file: {}";
constexpr std::string_view kDroppedNotAFile = "Dropped item is not a file.";
constexpr std::string_view kDroppedTooLarge = "Dropped file exceeds the 10 MB limit.";
constexpr std::string_view kDroppedNotReadable = "Could not read dropped file: {}";

constexpr std::size_t kDefaultMaxDepth = 8;
constexpr std::uint64_t kMaxSaveBytes = 2'097'152;
constexpr std::uint64_t kMaxDroppedBytes = 10'485'760;

// Hidden from every listing, each folder together with everything below it; the walk still
// enters them, so the pattern ending in "/**" is what hides their contents.
constexpr std::string_view kBuiltInIgnores[] = {
    "**/node_modules", "**/node_modules/**", "**/.git",  "**/.git/**",  "**/dist",   "**/dist/**",
    "**/build",        "**/build/**",        "**/.next", "**/.next/**", "**/target", "**/target/**",
};

// A resolver failure in the words of the editor's commands.
os::Error resolver_failure(os::Error error) {
  switch (error.kind) {
    case os::ErrorKind::Denied:
      return os::Error{os::ErrorKind::Denied, 0, std::string(kOutsideWorkspace)};
    case os::ErrorKind::NotFound:
      return os::Error::not_found(std::string(kNotFound));
    default:
      return os::Error::io(fmt::format(fmt::runtime(kRootIoError), error.text), error.os_errno);
  }
}

// Runs `fn` on the blocking pool; nothing when the job could not run to its end (it threw).
template <class F>
asio::awaitable<std::optional<std::invoke_result_t<F>>> run_blocking_or_nothing(F fn) {
  try {
    co_return co_await run_blocking(std::move(fn));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------------
// workspace_list_files

json file_entry(const fs::path& path, std::string rel_path, const os::FileStat& stat) {
  json size = nullptr;
  if (stat.type == os::FileType::Regular) size = stat.size;
  std::int64_t mtime = 0;
  if (stat.modified.has_value()) {
    const auto since_epoch = stat.modified->time_since_epoch();
    mtime = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  }
  return json{{"path", os::utf8_lossy(path.string())},
              {"relPath", std::move(rel_path)},
              {"name", os::utf8_lossy(path.filename().string())},
              {"kind", stat.type == os::FileType::Directory ? "directory" : "file"},
              {"size", std::move(size)},
              {"mtime", mtime}};
}

// The built-in globs, then the caller's, in that order.
os::Result<std::vector<Glob>> listing_ignores(const ListFilesOpts& opts) {
  std::vector<Glob> ignores;
  const auto add = [&ignores](std::string_view pattern) -> os::Result<void> {
    auto glob = Glob::compile(pattern);
    if (!glob.has_value()) return std::move(glob).error();
    ignores.push_back(std::move(glob).value());
    return {};
  };
  for (std::string_view pattern : kBuiltInIgnores) {
    if (auto added = add(pattern); !added.has_value()) return std::move(added).error();
  }
  for (const std::string& pattern : opts.exclude.value_or(std::vector<std::string>())) {
    if (auto added = add(pattern); !added.has_value()) return std::move(added).error();
  }
  return ignores;
}

CommandResult list_files_blocking(const std::string& workspace, const ListFilesOpts& opts) {
  const auto root = app::workspace::WorkspaceRoot::open(workspace);
  if (root.failure().has_value()) return *root.failure();
  auto ignores = listing_ignores(opts);
  if (!ignores.has_value()) return std::move(ignores).error();

  json entries = json::array();
  const std::size_t max_depth =
      opts.max_depth.has_value() ? opts.max_depth->value : kDefaultMaxDepth;
  if (max_depth == 0) return entries;
  std::optional<os::Error> failure;
  // Each entry is looked at by its name inside the folder that the walk holds open, so a folder
  // above it swapped for a link meanwhile cannot lead the look outside the workspace.
  os::walk_tree(root.fd(), root.path(), {.max_depth = max_depth}, [&](const os::WalkEntry& entry) {
    if (entry.error.has_value()) return os::WalkControl::Continue;
    auto rel_path = app::workspace::strip_workspace_root(entry.path, root.path());
    if (!rel_path.has_value() || rel_path->empty()) return os::WalkControl::Continue;
    const auto ignored = [&rel_path](const Glob& glob) { return glob.matches(*rel_path); };
    if (std::any_of(ignores->begin(), ignores->end(), ignored)) return os::WalkControl::Continue;
    if (app::workspace::is_protected_workspace_path(entry.path, root.path()))
      return os::WalkControl::Continue;
    auto stat = os::stat_at(entry.folder, entry.path.filename(), os::Links::NoFollow);
    if (!stat.has_value()) {
      failure = std::move(stat).error();
      return os::WalkControl::Quit;
    }
    entries.push_back(file_entry(entry.path, std::move(*rel_path), *stat));
    return os::WalkControl::Continue;
  });
  if (failure.has_value()) return std::move(*failure);
  return entries;
}

asio::awaitable<CommandResult> workspace_list_files(Call call) {
  auto workspace = call.arg<std::string>("workspace");
  if (!workspace.has_value()) co_return workspace.error();
  auto opts = call.arg<std::optional<ListFilesOpts>>("opts");
  if (!opts.has_value()) co_return opts.error();
  auto list = [root = std::move(workspace).value(), options = opts->value_or(ListFilesOpts{})] {
    return list_files_blocking(root, options);
  };
  co_return co_await run_blocking(std::move(list));
}

// ---------------------------------------------------------------------------------------------
// workspace_read_file and workspace_write_file

// The editor's file: resolved inside the workspace, not protected (else `protected_text`), and a
// regular file, answered as an O_PATH descriptor of it. Opened beneath the workspace root's
// descriptor, so the read or write that reopens it touches this very file.
os::Result<os::UniqueFd> open_editor_file(const std::string& workspace,
                                          const std::string& candidate,
                                          std::string_view protected_text) {
  const auto root = app::workspace::WorkspaceRoot::open(workspace);
  auto resolved = app::workspace::resolve_workspace_path(root, candidate);
  if (!resolved.has_value()) return resolver_failure(std::move(resolved).error());
  if (app::workspace::is_protected_workspace_path(resolved->path(), resolved->root())) {
    return os::Error{os::ErrorKind::Denied, 0, std::string(protected_text)};
  }
  auto file = resolved->open(O_PATH);
  if (!file.has_value()) return std::move(file).error();
  auto stat = os::stat_fd(file->get());
  if (!stat.has_value()) return std::move(stat).error();
  // Refused before the file is opened for reading or writing, so a FIFO never holds a pool
  // thread.
  if (stat->type != os::FileType::Regular) return os::Error::invalid(std::string(kNotRegularFile));
  return file;
}

CommandResult read_file_blocking(const std::string& workspace, const std::string& candidate) {
  auto file = open_editor_file(workspace, candidate, kReadProtected);
  if (!file.has_value()) return std::move(file).error();
  auto readable = os::reopen(file->get(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!readable.has_value()) return std::move(readable).error();
  auto content = os::read_bounded(readable->get(), std::numeric_limits<std::uint64_t>::max());
  if (!content.has_value()) return std::move(content).error();
  if (!os::is_valid_utf8(*content)) return os::Error::invalid(std::string(kInvalidUtf8));
  return json(std::move(content).value());
}

asio::awaitable<CommandResult> workspace_read_file(Call call) {
  auto workspace = call.arg<std::string>("workspace");
  if (!workspace.has_value()) co_return workspace.error();
  auto path = call.arg<std::string>("path");
  if (!path.has_value()) co_return path.error();
  auto read = [root = std::move(workspace).value(), candidate = std::move(path).value()] {
    return read_file_blocking(root, candidate);
  };
  auto answer = co_await run_blocking_or_nothing(std::move(read));
  if (!answer.has_value()) co_return os::Error::internal(std::string(kBackgroundTaskFailed));
  co_return std::move(*answer);
}

// Writes in place: the very file that was checked, truncated and written (no temporary file, so
// it keeps its inode, links and owner). Its type cannot have changed since the check.
CommandResult write_file_blocking(const os::UniqueFd& file, std::string_view content) {
  auto writable = os::reopen(file.get(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY);
  if (!writable.has_value()) return std::move(writable).error();
  if (auto written = os::write_all(writable->get(), content); !written.has_value()) {
    return std::move(written).error();
  }
  return json(nullptr);
}

asio::awaitable<CommandResult> workspace_write_file(Call call) {
  auto workspace = call.arg<std::string>("workspace");
  if (!workspace.has_value()) co_return workspace.error();
  auto path = call.arg<std::string>("path");
  if (!path.has_value()) co_return path.error();
  auto content = call.arg<std::string>("content");
  if (!content.has_value()) co_return content.error();
  if (content->size() > kMaxSaveBytes) co_return os::Error::invalid(std::string(kTooLargeToSave));

  auto locate = [root = std::move(workspace).value(), candidate = std::move(path).value()] {
    return open_editor_file(root, candidate, kWriteProtected);
  };
  auto file = co_await run_blocking(std::move(locate));
  if (!file.has_value()) co_return std::move(file).error();
  auto write = [file = std::move(file).value(), bytes = std::move(content).value()] {
    return write_file_blocking(file, bytes);
  };
  co_return co_await run_blocking(std::move(write));
}

// ---------------------------------------------------------------------------------------------
// read_dropped_file

// Standard Base64 (RFC 4648 section 4), padded with "=".
std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// The one place where a dropped file is read by name. Bounded, so that a file that grew after
// the size check still cannot be read beyond the limit.
os::Result<std::string> read_dropped_bytes(const fs::path& path) {
  return os::read_file_bounded(path, kMaxDroppedBytes);
}

CommandResult read_dropped_blocking(const std::string& dropped) {
  auto path = os::canonicalize(dropped);
  if (!path.has_value()) {
    return os::Error::io(fmt::format(fmt::runtime(kDroppedNotAccessible), path.error().text));
  }
  auto stat = os::stat_path(*path, os::Links::Follow);
  if (!stat.has_value()) {
    return os::Error::io(fmt::format(fmt::runtime(kDroppedNotStatable), stat.error().text));
  }
  if (stat->type != os::FileType::Regular) return os::Error::invalid(std::string(kDroppedNotAFile));
  if (stat->size > kMaxDroppedBytes) return os::Error::invalid(std::string(kDroppedTooLarge));
  auto bytes = read_dropped_bytes(*path);
  if (!bytes.has_value()) {
    return os::Error::io(fmt::format(fmt::runtime(kDroppedNotReadable), bytes.error().text));
  }
  const std::string text = os::utf8_lossy(path->string());
  std::string name = path->has_filename() ? os::utf8_lossy(path->filename().string()) : text;
  return json{
      {"path", text}, {"name", std::move(name)}, {"size", stat->size}, {"content", base64(*bytes)}};
}

asio::awaitable<CommandResult> read_dropped_file(Call call) {
  auto path = call.arg<std::string>("path");
  if (!path.has_value()) co_return path.error();
  auto read = [dropped = std::move(path).value()] { return read_dropped_blocking(dropped); };
  auto answer = co_await run_blocking_or_nothing(std::move(read));
  if (!answer.has_value()) {
    co_return os::Error::internal(
        fmt::format(fmt::runtime(kDroppedNotReadable), kBackgroundTaskFailed));
  }
  co_return std::move(*answer);
}

}  // namespace

void register_workspace_file_commands(Router& router) {
  router.add_task("workspace_list_files", workspace_list_files);
  router.add_task("workspace_read_file", workspace_read_file);
  router.add_task("workspace_write_file", workspace_write_file);
  router.add_task("read_dropped_file", read_dropped_file);
}

}  // namespace kestrovale::app::commands::workspace
