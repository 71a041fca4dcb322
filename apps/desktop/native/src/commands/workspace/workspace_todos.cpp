// The TODO scan: walks a folder, finds the marker comments TODO, FIXME, HACK and NOTE in the text
// files it supports, and grades each by risk and by the age of its file.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <fcntl.h>
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/ascii.h"
#include "os/dir_walk.h"
#include "os/files.h"
#include "os/time_format.h"
#include "os/utf8.h"
#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "src/commands/workspace/workspace_internal.h"
#include "src/workspace/glob.h"
#include "src/workspace/paths.h"
#include "src/workspace/protected_paths.h"

namespace kestrovale::app::commands::workspace {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using app::workspace::Glob;

constexpr std::string_view kRegexMustCompile = "todo regex must compile";

// Group 1 the keyword, group 2 the assignee, group 3 the text.
constexpr std::string_view kMarkerExpression =
    R"(\b(TODO|FIXME|HACK|NOTE)(?:\(([A-Za-z0-9_.@-]+)\))?\s*[:-]?\s*(.*)$)";
// Where a line can match the marker expression: everything after the keyword may match nothing,
// so a line matches exactly when it holds a keyword at a word boundary. Searching a whole file
// for this finds the few lines worth matching without one match call per line. A line start
// follows "\n", which is no word character, so the boundary reads the same in the file as in
// the line.
constexpr std::string_view kMarkerStart = R"(\b(?:TODO|FIXME|HACK|NOTE))";

constexpr std::size_t kMaxScannedFiles = 2'500;
constexpr std::uint64_t kMaxFileBytes = 1'048'576;
constexpr std::size_t kBinaryProbeBytes = 512;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Each folder is ignored together with everything below it; the walk does not enter it.
constexpr std::string_view kIgnoredFolders[] = {
    "node_modules", ".git", "dist",   "build",       ".next", ".nuxt",      ".turbo",
    "coverage",     "out",  "target", "DerivedData", "Pods",  ".dart_tool", ".gradle",
};

constexpr std::array<std::string_view, 33> kSupportedExtensions = {
    "c",   "h",   "m",   "cc",  "cs",  "go",   "js",   "kt",   "md",   "mm",   "py",
    "rb",  "rs",  "sh",  "ts",  "cpp", "css",  "hpp",  "jsx",  "kts",  "php",  "sql",
    "tsx", "txt", "vue", "xml", "yml", "dart", "html", "java", "json", "yaml", "swift"};

// In the byte order the sort and the summary use.
constexpr std::array<std::string_view, 4> kTypes = {"FIXME", "HACK", "NOTE", "TODO"};
constexpr std::array<unsigned, 4> kTypeBaseScore = {78, 70, 24, 48};

constexpr std::string_view kSecurityWords[] = {"security", "auth",       "token",        "secret",
                                               "password", "permission", "vulnerability"};
constexpr std::string_view kImpactWords[] = {
    "crash", "panic", "broken", "urgent", "critical", "prod", "production", "data loss", "leak"};
constexpr std::string_view kTemporaryWords[] = {"temporary", "workaround", "remove before",
                                                "hotfix"};

// ---------------------------------------------------------------------------------------------
// The marker expressions, compiled once for the process.

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeFree>;

struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataFree>;

struct CompileContextFree {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

struct MarkerExpressions {
  CodePtr line;
  CodePtr start;
};

// UTF and UCP make \b and \s Unicode-aware. "\n" is the only line break, so "." matches "\r" and
// every other character of a line, whatever the library's built-in newline default.
CodePtr compile_expression(std::string_view pattern, pcre2_compile_context* context) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  CodePtr code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                             PCRE2_UTF | PCRE2_UCP, &error, &offset, context));
  // Without JIT support the interpreter runs the same expression, only slower.
  if (code != nullptr) pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  return code;
}

// Nothing when an expression does not compile, which would be a programming error.
const MarkerExpressions* marker_expressions() {
  static const MarkerExpressions* const compiled = []() -> const MarkerExpressions* {
    std::unique_ptr<pcre2_compile_context, CompileContextFree> context(
        pcre2_compile_context_create(nullptr));
    if (context == nullptr) return nullptr;
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    auto expressions = std::make_unique<MarkerExpressions>();
    expressions->line = compile_expression(kMarkerExpression, context.get());
    expressions->start = compile_expression(kMarkerStart, context.get());
    if (expressions->line == nullptr || expressions->start == nullptr) return nullptr;
    return expressions.release();
  }();
  return compiled;
}

// ---------------------------------------------------------------------------------------------
// Texts.

// The text after the last "." of a file name; nothing when there is none or the only dot begins
// the name (".bashrc").
std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_scanned_file_name(std::string_view name) {
  const std::string lowered = os::lower_for_ascii_matching(name);
  if (lowered == "dockerfile" || lowered.ends_with(".env") || lowered.ends_with(".conf")) {
    return true;
  }
  const auto extension = extension_of(name);
  if (!extension.has_value()) return false;
  const std::string wanted = os::ascii_lower(*extension);
  return std::find(kSupportedExtensions.begin(), kSupportedExtensions.end(), wanted) !=
         kSupportedExtensions.end();
}

template <std::size_t N>
bool mentions_any(std::string_view text, const std::string_view (&words)[N]) {
  return std::any_of(std::begin(words), std::end(words),
                     [text](std::string_view word) { return text.find(word) != text.npos; });
}

// ---------------------------------------------------------------------------------------------
// Items.

// What every item of one file shares, worked out once per file.
struct FileFacts {
  std::string file_uri;
  std::string relative_path;
  std::optional<std::string> language;
  std::string last_modified_at;
  std::uint64_t age_days = 0;
};

struct TodoItem {
  std::string text;
  std::size_t line = 0;
  std::size_t type = 0;  // index into kTypes
  std::optional<std::size_t> column;
  std::string source_line;
  std::optional<std::string> assignee;
  unsigned risk_score = 0;
  std::string_view risk_level;
  std::string_view freshness;
  const FileFacts* file = nullptr;
};

std::string_view freshness_of(std::uint64_t age_days) {
  if (age_days <= 3) return "fresh";
  if (age_days <= 14) return "recent";
  if (age_days <= 60) return "aging";
  return "stale";
}

unsigned age_points(std::uint64_t age_days) {
  if (age_days >= 91) return 10;
  if (age_days >= 31) return 5;
  return 0;
}

// The score is capped at 100; the level follows the uncapped sum.
void grade(TodoItem& item) {
  unsigned sum = kTypeBaseScore[item.type];
  const std::string lowered = os::lower_for_ascii_matching(item.text);
  if (mentions_any(lowered, kSecurityWords)) sum += 18;
  if (mentions_any(lowered, kImpactWords)) sum += 14;
  if (mentions_any(lowered, kTemporaryWords)) sum += 10;
  if (!item.assignee.has_value()) sum += 6;
  sum += age_points(item.file->age_days);
  item.risk_score = std::min(sum, 100u);
  item.risk_level = sum >= 85 ? "critical" : sum >= 70 ? "high" : sum >= 45 ? "medium" : "low";
  item.freshness = freshness_of(item.file->age_days);
}

std::string_view group(pcre2_match_data* match, std::string_view subject, std::uint32_t number) {
  if (number >= pcre2_get_ovector_count(match)) return {};
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
  if (ovector[2 * number] == PCRE2_UNSET) return {};
  return subject.substr(ovector[2 * number], ovector[2 * number + 1] - ovector[2 * number]);
}

// The item of one line, when the marker expression matches it.
std::optional<TodoItem> match_line(const MarkerExpressions& expressions, pcre2_match_data* match,
                                   std::string_view line, const FileFacts& file,
                                   std::size_t line_number) {
  const int found = pcre2_match(expressions.line.get(), reinterpret_cast<PCRE2_SPTR>(line.data()),
                                line.size(), 0, PCRE2_NO_UTF_CHECK, match, nullptr);
  if (found < 0) return std::nullopt;
  TodoItem item;
  const std::string_view keyword = group(match, line, 1);
  item.type =
      static_cast<std::size_t>(std::find(kTypes.begin(), kTypes.end(), keyword) - kTypes.begin());
  if (item.type >= kTypes.size()) return std::nullopt;
  const std::string_view assignee = os::trim_unicode_whitespace(group(match, line, 2));
  if (!assignee.empty()) item.assignee = std::string(assignee);
  item.source_line = std::string(os::trim_unicode_whitespace(line));
  const std::string_view text = os::trim_unicode_whitespace(group(match, line, 3));
  item.text = text.empty() ? item.source_line : std::string(text);
  const std::string upper = os::ascii_upper(line);
  if (const std::size_t at = upper.find(kTypes[item.type]); at != std::string::npos) {
    item.column = at + 1;
  }
  item.line = line_number;
  item.file = &file;
  grade(item);
  return item;
}

// Appends the items of one file's text, which is valid UTF-8.
void scan_text(const MarkerExpressions& expressions, pcre2_match_data* match, std::string_view text,
               const FileFacts& file, std::vector<TodoItem>& items) {
  std::size_t from = 0;        // where the search for the next marker starts
  std::size_t counted_to = 0;  // newlines before this offset are counted in line_number
  std::size_t line_number = 1;
  while (from < text.size()) {
    const int found =
        pcre2_match(expressions.start.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                    from, PCRE2_NO_UTF_CHECK, match, nullptr);
    if (found < 0) return;
    const std::size_t at = pcre2_get_ovector_pointer(match)[0];
    const std::size_t previous_newline = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t line_start =
        (at == 0 || previous_newline == std::string_view::npos) ? 0 : previous_newline + 1;
    std::size_t line_end = text.find('\n', at);
    if (line_end == std::string_view::npos) line_end = text.size();
    line_number += static_cast<std::size_t>(
        std::count(text.begin() + static_cast<std::ptrdiff_t>(counted_to),
                   text.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));
    counted_to = line_start;
    std::string_view line = text.substr(line_start, line_end - line_start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto item = match_line(expressions, match, line, file, line_number); item.has_value()) {
      items.push_back(std::move(*item));
    }
    from = line_end + 1;
  }
}

// ---------------------------------------------------------------------------------------------
// Files.

struct ReadFile {
  std::string bytes;
  os::SystemTime modified;
};

// Reads the walked file `name` inside the open folder `folder`, without following a link.
// Nothing for a file that cannot be read, is not a regular file, is larger than the limit or has
// grown beyond it since its size was taken.
std::optional<ReadFile> read_walked_file(int folder, const fs::path& name) {
  auto file =
      os::open_beneath(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY, os::Resolve::NoLinks);
  if (!file.has_value()) return std::nullopt;
  auto stat = os::stat_fd(file->get());
  if (!stat.has_value() || stat->type != os::FileType::Regular || stat->size > kMaxFileBytes) {
    return std::nullopt;
  }
  auto bytes = os::read_bounded(file->get(), kMaxFileBytes);
  if (!bytes.has_value()) return std::nullopt;
  return ReadFile{std::move(bytes).value(), stat->modified.value_or(os::SystemTime())};
}

bool looks_binary(std::string_view bytes) {
  return std::memchr(bytes.data(), '\0', std::min(bytes.size(), kBinaryProbeBytes)) != nullptr;
}

std::int64_t whole_seconds(os::SystemTime t) {
  return std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
}

FileFacts file_facts(const fs::path& path, const std::string& relative_path,
                     os::SystemTime modified) {
  FileFacts facts;
  facts.file_uri = os::utf8_lossy(path.string());
  facts.relative_path = relative_path;
  std::replace(facts.relative_path.begin(), facts.relative_path.end(), '\\', '/');
  const std::string name = os::utf8_lossy(path.filename().string());
  if (const auto extension = extension_of(name); extension.has_value()) {
    facts.language = os::ascii_lower(*extension);
  }
  const std::int64_t modified_seconds = whole_seconds(modified);
  facts.last_modified_at =
      os::format_rfc3339_offset(os::SystemTime(std::chrono::seconds(modified_seconds)));
  const std::int64_t now_seconds = whole_seconds(std::chrono::system_clock::now());
  const std::int64_t age = now_seconds - modified_seconds;
  facts.age_days = age < 0 ? 0 : static_cast<std::uint64_t>(age / kSecondsPerDay);
  return facts;
}

// ---------------------------------------------------------------------------------------------
// The answer.

json item_json(const TodoItem& item) {
  const FileFacts& file = *item.file;
  return json{{"text", item.text},
              {"fileUri", file.file_uri},
              {"line", item.line},
              {"type", kTypes[item.type]},
              {"relativePath", file.relative_path},
              {"column", item.column.has_value() ? json(*item.column) : json(nullptr)},
              {"sourceLine", item.source_line},
              {"assignee", item.assignee.has_value() ? json(*item.assignee) : json(nullptr)},
              {"language", file.language.has_value() ? json(*file.language) : json(nullptr)},
              {"lastModifiedAt", file.last_modified_at},
              {"ageDays", file.age_days},
              {"freshness", item.freshness},
              {"riskScore", item.risk_score},
              {"riskLevel", item.risk_level}};
}

// Highest risk first; then type, path and line ascending; ties keep walk order.
void sort_items(std::vector<TodoItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const TodoItem& a, const TodoItem& b) {
    if (a.risk_score != b.risk_score) return a.risk_score > b.risk_score;
    if (a.type != b.type) return a.type < b.type;
    if (a.file->relative_path != b.file->relative_path) {
      return a.file->relative_path < b.file->relative_path;
    }
    return a.line < b.line;
  });
}

json summary_json(const std::vector<TodoItem>& items, std::size_t scanned_files,
                  std::chrono::steady_clock::time_point started) {
  std::set<const FileFacts*> matched_files;
  std::array<std::size_t, kTypes.size()> by_type{};
  std::map<std::string, std::size_t> by_assignee;
  std::size_t high_risk = 0;
  std::size_t stale = 0;
  for (const TodoItem& item : items) {
    matched_files.insert(item.file);
    ++by_type[item.type];
    if (item.assignee.has_value()) ++by_assignee[*item.assignee];
    if (item.risk_score >= 70) ++high_risk;
    if (item.freshness == "stale") ++stale;
  }
  const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  json types = json::object();
  for (std::size_t i = 0; i < kTypes.size(); ++i) types[std::string(kTypes[i])] = by_type[i];
  json assignees = json::object();
  for (const auto& [name, count] : by_assignee) assignees[name] = count;
  return json{
      {"total", items.size()},
      {"scannedFiles", scanned_files},
      {"matchedFiles", matched_files.size()},
      {"durationMs", static_cast<std::uint64_t>(std::max<std::int64_t>(0, duration.count()))},
      {"lastScanAt", os::format_rfc3339_offset(std::chrono::system_clock::now())},
      {"byType", std::move(types)},
      {"byAssignee", std::move(assignees)},
      {"highRiskCount", high_risk},
      {"staleCount", stale}};
}

os::Result<std::vector<Glob>> ignore_matcher() {
  std::vector<Glob> globs;
  for (std::string_view folder : kIgnoredFolders) {
    for (const std::string& pattern :
         {fmt::format("**/{}", folder), fmt::format("**/{}/**", folder)}) {
      auto glob = Glob::compile(pattern);
      if (!glob.has_value()) return std::move(glob).error();
      globs.push_back(std::move(glob).value());
    }
  }
  return globs;
}

asio::awaitable<CommandResult> workspace_scan_todos(Call call) {
  auto workspace = call.arg<std::string>("workspace");
  if (!workspace.has_value()) co_return workspace.error();
  auto scan = [root = std::move(workspace).value()] { return scan_workspace_todos(root); };
  co_return co_await shell::runtime::run_blocking(std::move(scan));
}

}  // namespace

os::Result<json> scan_workspace_todos(std::string_view workspace) {
  const auto started = std::chrono::steady_clock::now();
  const auto root = app::workspace::WorkspaceRoot::open(workspace);
  if (root.failure().has_value()) return *root.failure();
  auto ignores = ignore_matcher();
  if (!ignores.has_value()) return std::move(ignores).error();
  const MarkerExpressions* expressions = marker_expressions();
  if (expressions == nullptr) return os::Error::internal(std::string(kRegexMustCompile));
  const MatchDataPtr match(pcre2_match_data_create_from_pattern(expressions->line.get(), nullptr));
  if (match == nullptr) return os::Error::internal(std::string(kRegexMustCompile));

  // Items point at their file's facts, which a list keeps in place while it grows.
  std::vector<std::unique_ptr<FileFacts>> files;
  std::vector<TodoItem> items;
  std::size_t scanned_files = 0;
  os::walk_tree(root.fd(), root.path(), {}, [&](const os::WalkEntry& entry) {
    if (entry.error.has_value()) return os::WalkControl::Continue;
    auto relative = app::workspace::strip_workspace_root(entry.path, root.path());
    if (!relative.has_value() || relative->empty()) return os::WalkControl::Skip;
    const auto ignored = [&relative](const Glob& glob) { return glob.matches(*relative); };
    if (std::any_of(ignores->begin(), ignores->end(), ignored) ||
        app::workspace::is_protected_workspace_path(entry.path, root.path())) {
      return os::WalkControl::Skip;
    }
    if (entry.type != os::FileType::Regular) return os::WalkControl::Continue;
    if (!is_scanned_file_name(os::utf8_lossy(entry.path.filename().string()))) {
      return os::WalkControl::Continue;
    }
    if (scanned_files >= kMaxScannedFiles) return os::WalkControl::Quit;
    auto read = read_walked_file(entry.folder, entry.path.filename());
    if (!read.has_value() || looks_binary(read->bytes)) return os::WalkControl::Continue;
    ++scanned_files;
    files.push_back(std::make_unique<FileFacts>(file_facts(entry.path, *relative, read->modified)));
    if (os::is_valid_utf8(read->bytes)) {
      scan_text(*expressions, match.get(), read->bytes, *files.back(), items);
    } else {
      scan_text(*expressions, match.get(), os::utf8_lossy(read->bytes), *files.back(), items);
    }
    return os::WalkControl::Continue;
  });

  sort_items(items);
  json todos = json::array();
  for (const TodoItem& item : items) todos.push_back(item_json(item));
  json summary = summary_json(items, scanned_files, started);
  return json{{"todos", std::move(todos)}, {"summary", std::move(summary)}};
}

void register_workspace_todo_commands(Router& router) {
  router.add_task("workspace_scan_todos", workspace_scan_todos);
}

}  // namespace kestrovale::app::commands::workspace
