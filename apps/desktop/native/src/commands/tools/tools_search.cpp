// search_in_files: the lines that hold a text, in one file or across a folder tree of the
// workspace, narrowed by include and exclude globs.
//
// A folder tree is walked on the calling thread while a small pool of workers opens, reads and
// scans the files. Each file gets its place in the walk as a number; the results are put back
// together in that order, so the matches, their order and the 500-match cut are the same as a
// search on one thread, whatever the number of workers.
#include <fcntl.h>
#include <fmt/format.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
// Workers beyond the cores only wait on each other; past about eight the walk is the limit.
constexpr std::size_t kMaxWorkers = 8;
// Files handed to a worker at a time, and batches found by the walk and not yet taken by a worker
// (which bounds the memory and the folder descriptors held when the walk runs ahead).
constexpr std::size_t kBatchFiles = 32;
constexpr std::size_t kMaxQueuedBatches = 32;

// What every file of one call is checked and searched with. Read-only once built, so the
// workers share it.
struct SearchContext {
  std::filesystem::path root;
  std::optional<workspace::Glob> include;
  std::optional<workspace::Glob> exclude;
  std::string query;
};

struct LineMatch {
  std::size_t line = 0;
  std::string content;
};

// The matches of one file, at most 500: more are never needed.
struct FileMatches {
  std::string file;
  std::vector<LineMatch> lines;
};

os::Result<std::optional<workspace::Glob>> compile_optional_glob(
    const std::optional<std::string>& pattern, std::string_view failure) {
  const std::string_view trimmed = pattern.has_value() ? trim_unicode_whitespace(*pattern) : "";
  if (trimmed.empty()) return std::optional<workspace::Glob>();
  auto glob = workspace::Glob::compile(trimmed);
  if (!glob.has_value()) return tool_error(failure, glob.error().text);
  return std::optional<workspace::Glob>(std::move(glob).value());
}

// Appends every line of `text` that holds the query, up to 500 lines. `text` may hold invalid
// UTF-8: a query without U+FFFD is found at the same places before and after lossy decoding (the
// decoder never joins bytes across a well-formed character), so only the reported lines need
// decoding.
void collect_lines(std::string_view query, std::string_view text, std::vector<LineMatch>& lines) {
  std::size_t line_number = 1;
  std::size_t counted_to = 0;
  std::size_t from = 0;
  while (lines.size() < kMaxMatches && from < text.size()) {
    const void* found =
        ::memmem(text.data() + from, text.size() - from, query.data(), query.size());
    if (found == nullptr) return;
    const std::size_t hit = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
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
      lines.push_back({line_number, os::utf8_lossy(line)});
    }
    from = end + 1;
  }
}

// Searches one file, shown as `path` and opened for reading by `open` once the checks on its name
// let it through. `buffer` is reused from file to file.
template <class Open>
FileMatches search_file_lines(const SearchContext& context, const std::filesystem::path& path,
                              Open open, std::string& buffer) {
  FileMatches found;
  auto relative = workspace::strip_workspace_root(path, context.root);
  if (!relative.has_value()) return found;
  if (check_sensitive_tool_path(path, context.root).has_value()) return found;
  if (context.include.has_value() && !context.include->matches(*relative)) return found;
  if (context.exclude.has_value() && context.exclude->matches(*relative)) return found;
  os::Result<os::UniqueFd> file = open();
  if (!file.has_value()) return found;
  // Only regular files of at most the limit (checked on the descriptor, so a FIFO or a device,
  // which could keep a reader waiting for ever, is never read).
  if (!os::read_whole_into(file->get(), kMaxToolFileBytes, buffer).has_value()) return found;
  found.file = std::move(*relative);
  if (context.query.find(kReplacementCharacter) != std::string::npos) {
    collect_lines(context.query, os::utf8_lossy(buffer), found.lines);
  } else {
    collect_lines(context.query, buffer, found.lines);
  }
  return found;
}

json to_json(std::vector<FileMatches> files) {
  json matches = json::array();
  for (FileMatches& file : files) {
    for (LineMatch& line : file.lines) {
      if (matches.size() == kMaxMatches) return matches;
      matches.push_back(
          json{{"file", file.file}, {"line", line.line}, {"content", std::move(line.content)}});
    }
  }
  return matches;
}

// One file of the walk, to be searched by a worker. The folder that holds it stays open until
// then, and the file is opened as one name inside it without following a link, so that nothing
// renamed or swapped above it since the walk opened the folder can redirect the read.
struct FileJob {
  std::shared_ptr<const os::UniqueFd> folder;
  std::filesystem::path path;
};

// Files that follow each other in the walk, handed over together: one lock and one wake-up per
// batch rather than per file.
struct Batch {
  std::size_t index = 0;
  std::vector<FileJob> files;
};

// The walk's files searched by a pool of workers, their matches kept in walk order.
class ParallelSearch {
 public:
  ParallelSearch(const SearchContext& context, std::size_t workers) : context_(context) {
    for (std::size_t i = 0; i < std::max<std::size_t>(workers, 1); ++i) {
      workers_.emplace_back([this] { work(); });
    }
  }

  ~ParallelSearch() { finish(); }

  // Takes the next file of the walk. Answers false once the matches found so far fill the list,
  // when the walk can stop.
  bool add(std::shared_ptr<const os::UniqueFd> folder, std::filesystem::path path) {
    pending_.files.push_back({std::move(folder), std::move(path)});
    return pending_.files.size() < kBatchFiles || hand_over();
  }

  // Waits for the workers to end and answers the matches in walk order.
  std::vector<FileMatches> finish() {
    if (!pending_.files.empty()) hand_over();
    {
      std::lock_guard lock(mutex_);
      walk_done_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    return std::move(merged_);
  }

 private:
  // Queues the pending batch, waiting while the queue is full. False once the list is full.
  bool hand_over() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return full_ || queue_.size() < kMaxQueuedBatches; });
    pending_.index = next_batch_++;
    queue_.push_back(std::move(pending_));
    pending_ = Batch();
    const bool full = full_;
    lock.unlock();
    work_.notify_one();
    return !full;
  }

  void work() {
    std::string buffer;
    for (;;) {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return full_ || walk_done_ || !queue_.empty(); });
      if (full_ || queue_.empty()) return;
      Batch batch = std::move(queue_.front());
      queue_.pop_front();
      const bool was_full = queue_.size() + 1 == kMaxQueuedBatches;
      lock.unlock();
      if (was_full) room_.notify_one();
      std::vector<FileMatches> found;
      for (FileJob& job : batch.files) {
        if (full_) return;
        const auto open = [&job] {
          return os::open_beneath(job.folder->get(), job.path.filename(), kReadFlags,
                                  os::Resolve::NoLinks);
        };
        FileMatches matches = search_file_lines(context_, job.path, open, buffer);
        if (!matches.lines.empty()) found.push_back(std::move(matches));
      }
      batch.files.clear();
      lock.lock();
      done(batch.index, std::move(found));
    }
  }

  // Under the lock: takes the matches of the batch at `index` and moves every batch that now
  // follows the merged ones without a gap into the merged list.
  void done(std::size_t index, std::vector<FileMatches> found) {
    if (full_) return;
    waiting_.emplace(index, std::move(found));
    for (auto next = waiting_.begin(); next != waiting_.end() && next->first == merged_up_to_;
         next = waiting_.begin()) {
      for (FileMatches& file : next->second) {
        merged_count_ += file.lines.size();
        merged_.push_back(std::move(file));
      }
      waiting_.erase(next);
      ++merged_up_to_;
    }
    if (merged_count_ < kMaxMatches) return;
    // Everything later in the walk would come after the 500th match.
    full_ = true;
    queue_.clear();
    waiting_.clear();
    work_.notify_all();
    room_.notify_all();
  }

  const SearchContext& context_;
  std::vector<std::thread> workers_;
  Batch pending_;  // the walk's own, not shared
  std::mutex mutex_;
  // Workers wait on `work_` for batches; the walk waits on `room_` while the queue is full.
  std::condition_variable work_;
  std::condition_variable room_;
  std::deque<Batch> queue_;
  std::size_t next_batch_ = 0;
  bool walk_done_ = false;
  // Set under the lock; workers also read it between files to drop work that cannot count.
  std::atomic<bool> full_ = false;
  std::map<std::size_t, std::vector<FileMatches>> waiting_;
  std::size_t merged_up_to_ = 0;
  std::size_t merged_count_ = 0;
  std::vector<FileMatches> merged_;
};

// Walks the open `folder`, shown as `shown`, handing each file to the pool with a descriptor of
// the folder that holds it.
std::vector<FileMatches> search_tree(const SearchContext& context, int folder,
                                     const std::filesystem::path& shown, std::size_t workers) {
  ParallelSearch search(context, workers);
  // The walk reports each folder's entries together, so one descriptor serves them all.
  std::string held_path;
  std::shared_ptr<const os::UniqueFd> held;
  const os::WalkOptions options{.max_depth = kMaxDepth};
  os::walk_tree(folder, shown, options, [&](const os::WalkEntry& entry) {
    if (entry.error.has_value()) return os::WalkControl::Continue;
    if (is_ignored_entry_name(entry.path.filename())) return os::WalkControl::Skip;
    if (entry.type == os::FileType::Directory || entry.type == os::FileType::Symlink) {
      return os::WalkControl::Continue;
    }
    // The folder's path as the walk shows it, up to the last "/" of the entry's.
    const std::string_view shown_path = entry.path.native();
    const std::string_view parent = shown_path.substr(0, shown_path.rfind('/'));
    if (held == nullptr || parent != held_path) {
      auto copy = os::reopen(entry.folder, O_PATH | O_DIRECTORY);
      if (!copy.has_value()) return os::WalkControl::Continue;
      held = std::make_shared<const os::UniqueFd>(std::move(copy).value());
      held_path = parent;
    }
    return search.add(held, entry.path) ? os::WalkControl::Continue : os::WalkControl::Quit;
  });
  return search.finish();
}

std::size_t default_workers() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxWorkers);
}

}  // namespace

ToolOutcome search_in_files_tool(const workspace::WorkspaceRoot& root,
                                 const SearchInFilesArgs& args, std::size_t workers) {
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
  std::vector<FileMatches> found;
  if (stat.has_value() && stat->type == os::FileType::Regular) {
    std::string buffer;
    found.push_back(search_file_lines(
        context, start->path(), [&opened] { return os::reopen(opened->get(), kReadFlags); },
        buffer));
  } else if (stat.has_value() && stat->type == os::FileType::Directory) {
    found = search_tree(context, opened->get(), start->path(), workers);
  } else {
    return tool_error(std::string(kRootNotFileOrDirectory));
  }
  json matches = to_json(std::move(found));
  const bool truncated = matches.size() >= kMaxMatches;
  return json{{"matches", std::move(matches)}, {"truncated", truncated}};
}

ToolOutcome search_in_files_tool(const workspace::WorkspaceRoot& root,
                                 const SearchInFilesArgs& args) {
  return search_in_files_tool(root, args, default_workers());
}

}  // namespace kestrovale::app::commands::tools
