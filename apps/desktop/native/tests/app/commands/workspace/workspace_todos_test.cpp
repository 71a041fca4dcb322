#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "src/commands/workspace/workspace_internal.h"
#include "support/expected_support.h"
#include "support/route_call.h"
#include "support/temp_dir.h"

namespace kestrovale::app::commands::workspace {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using kestrovale::testing::ErrorText;
using std::chrono::days;
using std::chrono::hours;
using std::chrono::seconds;
using std::chrono::system_clock;

// Makes missing parent folders and closes the stream before returning. Binary mode matters for the
// tests with CRLF, zero bytes and invalid UTF-8.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Changes the write time and leaves the access time as it is. Fractions of a second are cut off,
// so a test that compares the time afterwards has to use whole seconds too.
void set_mtime(const fs::path& path, system_clock::time_point when) {
  const auto since_epoch = std::chrono::duration_cast<seconds>(when.time_since_epoch()).count();
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(since_epoch), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// "2026-01-31T08:15:00+00:00" for whole seconds since 1970.
std::string rfc3339(std::int64_t since_epoch) {
  const time_t t = static_cast<time_t>(since_epoch);
  // The conversion is to UTC, which is what makes the fixed "+00:00" in the format true whatever
  // the machine's time zone.
  tm parts{};
  ::gmtime_r(&t, &parts);
  // The text takes 25 characters and a terminator, so it fits for years of four digits.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &parts);
  return text;
}

// Lists keys in the order they stand in the answer, since this JSON type keeps insertion order.
// Comparing the result with a vector therefore checks order as well as presence.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

class TodoScanTest : public ::testing::Test {
 protected:
  TodoScanTest() { register_workspace_todo_commands(router_); }

  // Turns the routed answer into a Result; on failure the answer's value is a string and becomes
  // the error text.
  os::Result<json> scan(const fs::path& folder) {
    testing::RoutedAnswer answer =
        testing::run_call(router_, "workspace_scan_todos", {{"workspace", folder.string()}});
    if (answer.ok) return std::move(answer.value);
    return os::Error::invalid(answer.value.get<std::string>());
  }

  // The items of a fresh workspace holding only `name` with `content`, written now.
  json todos_of(std::string_view content, std::string name = "a.ts") {
    // A separate folder for the call keeps the cases of a table from seeing each other's files. It
    // may go away on return because the answer is already parsed.
    testing::TempDir folder;
    write(folder.path() / name, content);
    auto result = scan(folder.path());
    EXPECT_OK(result);
    return result.has_value() ? (*result)["todos"] : json();
  }

  testing::TempDir temp_;
  Router router_{std::make_shared<shell::StateRegistry>(), nullptr,
                 shell::runtime::Runtime::shared().executor()};
};

TEST_F(TodoScanTest, AnswersEachFindingAndTheSummaryWithTheirKeysInOrder) {
  const fs::path file = temp_.path() / "a.ts";
  write(file, "const a = 1;\n// TODO(alice): fix login\n");
  // Rounded down to a whole second so that the time set on the file and the time expected in
  // lastModifiedAt are the same value.
  const auto written = std::chrono::floor<seconds>(system_clock::now());
  set_mtime(file, written);

  ASSERT_OK_AND_ASSIGN(json result, scan(temp_.path()));
  EXPECT_EQ(keys_of(result), (std::vector<std::string>{"todos", "summary"}));
  ASSERT_EQ(result["todos"].size(), 1u);
  const json& item = result["todos"][0];
  EXPECT_EQ(keys_of(item),
            (std::vector<std::string>{"text", "fileUri", "line", "type", "relativePath", "column",
                                      "sourceLine", "assignee", "language", "lastModifiedAt",
                                      "ageDays", "freshness", "riskScore", "riskLevel"}));
  EXPECT_EQ(item, json({{"text", "fix login"},
                        {"fileUri", (fs::canonical(temp_.path()) / "a.ts").string()},
                        {"line", 2},
                        {"type", "TODO"},
                        {"relativePath", "a.ts"},
                        {"column", 4},
                        {"sourceLine", "// TODO(alice): fix login"},
                        {"assignee", "alice"},
                        {"language", "ts"},
                        {"lastModifiedAt", rfc3339(written.time_since_epoch().count())},
                        {"ageDays", 0},
                        {"freshness", "fresh"},
                        {"riskScore", 48},
                        {"riskLevel", "medium"}}));

  json summary = result["summary"];
  EXPECT_EQ(
      keys_of(summary),
      (std::vector<std::string>{"total", "scannedFiles", "matchedFiles", "durationMs", "lastScanAt",
                                "byType", "byAssignee", "highRiskCount", "staleCount"}));
  EXPECT_TRUE(summary["durationMs"].is_number_unsigned());
  EXPECT_TRUE(summary["lastScanAt"].get<std::string>().ends_with("+00:00"));
  // These two values differ from run to run, so they are checked for their form and removed. The
  // rest can then be compared as exact text, including key order and the types with a count of
  // zero.
  summary.erase("durationMs");
  summary.erase("lastScanAt");
  EXPECT_EQ(summary.dump(),
            R"({"total":1,"scannedFiles":1,"matchedFiles":1,)"
            R"("byType":{"FIXME":0,"HACK":0,"NOTE":0,"TODO":1},"byAssignee":{"alice":1},)"
            R"("highRiskCount":0,"staleCount":0})");
}

TEST_F(TodoScanTest, ReadsTheMarkerOfEachLine) {
  struct Case {
    std::string line;
    std::string type;  // empty: no item
    std::string text;
    json assignee;
    json column;
  };
  const Case cases[] = {
      {"// TODO(alice): fix login", "TODO", "fix login", "alice", 4},
      {"// todo: lower case is no marker", "", "", nullptr, nullptr},
      {"// TODO (alice): x", "TODO", "(alice): x", nullptr, 4},
      {"// TODO", "TODO", "// TODO", nullptr, 4},
      {"  # FIXME - \tspaced out  ", "FIXME", "spaced out", nullptr, 5},
      {"/* HACK(bob.smith@x-y_z): y */", "HACK", "y */", "bob.smith@x-y_z", 4},
      {"TODOS", "TODO", "S", nullptr, 1},
      {"MYTODO: glued to a word", "", "", nullptr, nullptr},
      {"x // NOTE: first FIXME: second", "NOTE", "first FIXME: second", nullptr, 6},
      // The column is the first place of the word in the upper-cased line, not the match.
      {"// todo later; TODO: now", "TODO", "now", nullptr, 4},
      {"// TODO() empty", "TODO", "() empty", nullptr, 4},
      {"// \xC3\xA9TODO: letters before", "", "", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const json todos = todos_of(c.line + "\n");
    if (c.type.empty()) {
      EXPECT_EQ(todos, json::array());
      continue;
    }
    ASSERT_EQ(todos.size(), 1u) << todos.dump();
    EXPECT_EQ(todos[0]["type"], c.type);
    EXPECT_EQ(todos[0]["text"], c.text);
    EXPECT_EQ(todos[0]["assignee"], c.assignee);
    EXPECT_EQ(todos[0]["column"], c.column);
    // Works out the expected source line: spaces and tabs are cut from both ends, while those
    // inside the line stay.
    const std::size_t first = c.line.find_first_not_of(" \t");
    const std::size_t last = c.line.find_last_not_of(" \t");
    EXPECT_EQ(todos[0]["sourceLine"], c.line.substr(first, last - first + 1));
  }
}

TEST_F(TodoScanTest, GradesRiskByTypeWordsOwnerAndAge) {
  struct Case {
    std::string name;
    std::string line;
    system_clock::duration age;
    int score;
    std::string level;
  };
  // Without an owner the types start at 30, 54, 76 and 84; an owner makes it 6 less. Words add by
  // group and once per group, so four secret-related words lift 48 to 66 and no further. Age adds
  // 5 from 31 days and 10 from 91. Sum45 is 30 for the note, 10 for "workaround" and 5 for age.
  // The sum is capped at 100. The levels begin at 45, 70 and 85, and the Sum cases sit on both
  // sides of these edges.
  const Case cases[] = {
      {"NoteBase", "// NOTE: plain", {}, 30, "low"},
      {"TodoBase", "// TODO: plain", {}, 54, "medium"},
      {"HackBase", "// HACK: plain", {}, 76, "high"},
      {"FixmeBase", "// FIXME: plain", {}, 84, "high"},  // and 84 is still high
      {"Capped", "// FIXME: security leak, temporary", {}, 100, "critical"},
      {"CappedOld", "// FIXME(al): Security LEAK, temporary", days(100), 100, "critical"},
      {"EachGroupOnce", "// TODO(al): auth token secret password", {}, 66, "medium"},
      {"KelvinSignLowersToK", "// NOTE(al): a lea\xE2\x84\xAA", {}, 38, "low"},
      {"Sum44", "// NOTE: it may crash", {}, 44, "low"},
      {"Sum45", "// NOTE: workaround", days(31), 45, "medium"},
      {"Sum69", "// TODO: hotfix", days(31), 69, "medium"},
      {"Sum70", "// HACK(al): plain", {}, 70, "high"},
      {"Sum85", "// HACK(al): remove before release", days(31), 85, "critical"},
      {"Age90", "// TODO(al): plain", days(90), 53, "medium"},
      {"Age91", "// TODO(al): plain", days(91), 58, "medium"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    write(folder.path() / "a.ts", c.line + "\n");
    // The scan runs a moment later than this, and the stored time is cut to the second, so the
    // file is slightly older than asked. Whole days are counted, so an age of exactly 90 days
    // still reads as 90.
    set_mtime(folder.path() / "a.ts", system_clock::now() - c.age);
    ASSERT_OK_AND_ASSIGN(json result, scan(folder.path()));
    ASSERT_EQ(result["todos"].size(), 1u);
    EXPECT_EQ(result["todos"][0]["riskScore"], c.score);
    EXPECT_EQ(result["todos"][0]["riskLevel"], c.level);
    // The summary counts high and critical together, so the edge is 70 and a critical finding is
    // included.
    EXPECT_EQ(result["summary"]["highRiskCount"], c.score >= 70 ? 1 : 0);
  }
}

TEST_F(TodoScanTest, AgesFindingsByTheirFilesLastWrite) {
  struct Case {
    std::string name;
    system_clock::duration age;
    int age_days;
    std::string freshness;
    int score;
  };
  // Ages are cut to whole days: 3 days and 23 hours is 3, still fresh. Recent runs from 4 to 14,
  // aging starts at 15 and has not ended at 31, and 61 is stale. Freshness and score have separate
  // edges: 31 and 61 days differ in freshness but share the score 59. A write time in the future
  // counts as age 0, not as a negative one.
  const Case cases[] = {
      {"ThreeDays23Hours", days(3) + hours(23), 3, "fresh", 54},
      {"FourDays", days(4), 4, "recent", 54},
      {"FourteenDays", days(14) + hours(1), 14, "recent", 54},
      {"FifteenDays", days(15), 15, "aging", 54},
      {"ThirtyOneDays", days(31), 31, "aging", 59},
      {"SixtyOneDays", days(61), 61, "stale", 59},
      {"NinetyOneDays", days(91), 91, "stale", 64},
      {"Future", -days(2), 0, "fresh", 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    write(folder.path() / "a.ts", "// TODO: x\n");
    set_mtime(folder.path() / "a.ts", system_clock::now() - c.age);
    ASSERT_OK_AND_ASSIGN(json result, scan(folder.path()));
    ASSERT_EQ(result["todos"].size(), 1u);
    EXPECT_EQ(result["todos"][0]["ageDays"], c.age_days);
    EXPECT_EQ(result["todos"][0]["freshness"], c.freshness);
    EXPECT_EQ(result["todos"][0]["riskScore"], c.score);
    EXPECT_EQ(result["summary"]["staleCount"], c.freshness == "stale" ? 1 : 0);
  }
  // A file from before 1970 counts from the epoch.
  write(temp_.path() / "old.ts", "// NOTE: x\n");
  // One day before the epoch, set directly as a negative number of seconds. The answer is expected
  // to show the epoch itself.
  const timespec times[2] = {{0, UTIME_OMIT}, {-86'400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (temp_.path() / "old.ts").c_str(), times, 0), 0);
  ASSERT_OK_AND_ASSIGN(json old, scan(temp_.path()));
  ASSERT_EQ(old["todos"].size(), 1u);
  EXPECT_EQ(old["todos"][0]["lastModifiedAt"], "1970-01-01T00:00:00+00:00");
}

TEST_F(TodoScanTest, SortsByRiskThenTypePathAndLineAndCountsTheSummary) {
  write(temp_.path() / "b.ts",
        "// TODO(bob): one\n// FIXME: two\n// TODO(bob): three\n// NOTE(ann): four\n");
  write(temp_.path() / "a.ts", "// TODO(bob): five\n// HACK(ann): six\n");
  write(temp_.path() / "c.md", "nothing to see\n");

  ASSERT_OK_AND_ASSIGN(json result, scan(temp_.path()));
  std::vector<std::string> order;
  for (const json& item : result["todos"]) {
    order.push_back(item["relativePath"].get<std::string>() + ":" +
                    std::to_string(item["line"].get<int>()));
  }
  // FIXME 84, HACK 70, TODO 48 (a before b, line by line), NOTE 24.
  EXPECT_EQ(order,
            (std::vector<std::string>{"b.ts:2", "a.ts:2", "a.ts:1", "b.ts:1", "b.ts:3", "b.ts:4"}));
  json summary = result["summary"];
  EXPECT_EQ(summary["total"], 6);
  // The file c.md is read and counts as scanned although nothing is found in it, so scanned and
  // matched differ.
  EXPECT_EQ(summary["scannedFiles"], 3);
  EXPECT_EQ(summary["matchedFiles"], 2);
  EXPECT_EQ(summary["byType"].dump(), R"({"FIXME":1,"HACK":1,"NOTE":1,"TODO":3})");
  EXPECT_EQ(summary["byAssignee"].dump(), R"({"ann":2,"bob":3})");
  EXPECT_EQ(summary["highRiskCount"], 2);
}

TEST_F(TodoScanTest, ScansSupportedTextFilesOutsideIgnoredAndProtectedFolders) {
  const fs::path root = temp_.path();
  const std::string marker = "# TODO: here\n";
  // The names cover the rules for what is read: a file known by its whole name, an extension in
  // capitals, a folder that differs from an ignored one by case, a dot folder that is not ignored,
  // and a file eleven levels down.
  for (std::string name : {"Dockerfile", "prod.env", "nginx.conf", "src/x.TS", "Build/b.py",
                           ".github/workflows/ci.yml", "deep/a/b/c/d/e/f/g/h/i/j.rs"}) {
    write(root / name, marker);
  }
  // These are left out for different reasons: no supported extension (Makefile, a.tsv, and ".ts",
  // which is a name without one), an ignored folder at the root or deeper, or a protected name.
  // src/tokenizer.ts falls under the last, since its name contains "token".
  for (std::string name :
       {"Makefile", "a.tsv", "x.env.local", ".env", ".env.local", "src/tokenizer.ts", ".ts",
        "node_modules/m.js", "src/.git/g.ts", "build/b.ts", "a/dist/d.ts", "out/o.ts",
        "coverage/c.js", "x/target/t.ts", ".gradle/g.kts", "keys/secret.yml"}) {
    write(root / name, marker);
  }
  // Links to files and to folders are both skipped. Following them would report src/x.TS again
  // under other paths and raise the count above seven.
  fs::create_symlink(root / "src/x.TS", root / "link.ts");
  fs::create_symlink(root / "src", root / "src-link");

  ASSERT_OK_AND_ASSIGN(json result, scan(root));
  std::map<std::string, json> languages;
  for (const json& item : result["todos"]) {
    languages[item["relativePath"].get<std::string>()] = item["language"];
  }
  // The language is the extension in lower case, so x.TS gives "ts". Dockerfile has no extension
  // and its language is null.
  EXPECT_EQ(languages, (std::map<std::string, json>{{"Dockerfile", nullptr},
                                                    {"prod.env", "env"},
                                                    {"nginx.conf", "conf"},
                                                    {"src/x.TS", "ts"},
                                                    {"Build/b.py", "py"},
                                                    {".github/workflows/ci.yml", "yml"},
                                                    {"deep/a/b/c/d/e/f/g/h/i/j.rs", "rs"}}));
  EXPECT_EQ(result["summary"]["scannedFiles"], 7);

  // The folders that hold the workspace protect nothing in it.
  write(root / "token-service/a.ts", marker);
  write(root / "token-service/deploy-token.ts", marker);
  ASSERT_OK_AND_ASSIGN(json service, scan(root / "token-service"));
  // The root's own name contains "token" and does not matter, but deploy-token.ts below it is
  // still skipped, which leaves one file.
  EXPECT_EQ(service["summary"]["scannedFiles"], 1);
  ASSERT_EQ(service["todos"].size(), 1u);
  EXPECT_EQ(service["todos"][0]["relativePath"], "a.ts");
}

TEST_F(TodoScanTest, SkipsLargeAndBinaryFilesAndSplitsLinesAtNewlines) {
  const fs::path root = temp_.path();
  std::string limit(1'048'576, 'x');
  // The marker line is 11 bytes and replaces 11 bytes, so the file stays at exactly 1'048'576
  // bytes, the largest size that is read. The next file has one byte more and is skipped.
  limit.replace(0, 11, "// TODO: a\n");
  write(root / "limit.ts", limit);
  write(root / "over.ts", limit + "x");
  std::string zero_at_511 = "// TODO: b\n" + std::string(600, 'x');
  // A zero byte among the first 512 marks a file as binary. Index 511 is the last place looked at,
  // and index 512 in the next file is the first one that is not.
  zero_at_511[511] = '\0';
  write(root / "binary.ts", zero_at_511);
  std::string zero_at_512 = "// TODO: c\n" + std::string(600, 'x');
  zero_at_512[512] = '\0';
  write(root / "text.ts", zero_at_512);
  write(root / "crlf.ts", "x\r\n// NOTE: d\r\n\r\n// HACK: e \xFF\r\n// FIXME: f\r");

  ASSERT_OK_AND_ASSIGN(json result, scan(root));
  std::map<std::string, std::vector<std::string>> found;
  for (const json& item : result["todos"]) {
    found[item["relativePath"].get<std::string>()].push_back(
        std::to_string(item["line"].get<int>()) + "|" + item["text"].get<std::string>() + "|" +
        item["sourceLine"].get<std::string>());
  }
  EXPECT_EQ(found,
            (std::map<std::string, std::vector<std::string>>{
                {"limit.ts", {"1|a|// TODO: a"}},
                {"text.ts", {"1|c|// TODO: c"}},
                {"crlf.ts",
                 {"5|f|// FIXME: f", "4|e \xEF\xBF\xBD|// HACK: e \xEF\xBF\xBD", "2|d|// NOTE: d"}},
            }));
  // Skipped files are not counted as scanned: the three are limit.ts, text.ts and crlf.ts.
  EXPECT_EQ(result["summary"]["scannedFiles"], 3);
}

TEST_F(TodoScanTest, ReadsAtMost2500Files) {
  // 3'000 files spread over ten folders, 300 in each, so the limit has to hold across folders and
  // not per folder. Each file has one marker, which makes the number of findings equal the number
  // of files read.
  for (int i = 0; i < 3'000; ++i) {
    write(temp_.path() / ("d" + std::to_string(i % 10)) / ("f" + std::to_string(i) + ".ts"),
          "// TODO: x\n");
  }
  ASSERT_OK_AND_ASSIGN(json result, scan(temp_.path()));
  // Reaching the limit is not an error: the scan answers with what it has read so far, and the
  // summary covers those files.
  EXPECT_EQ(result["summary"]["scannedFiles"], 2'500);
  EXPECT_EQ(result["summary"]["total"], 2'500);
  EXPECT_EQ(result["summary"]["matchedFiles"], 2'500);
}

TEST_F(TodoScanTest, AnEmptyFolderHasNoFindingsAndAMissingOneFails) {
  ASSERT_OK_AND_ASSIGN(json result, scan(temp_.path()));
  // An empty folder gives the full shape with zeros, an empty list and an empty object, so a
  // caller need not handle missing keys. A missing folder is a failure with the system's text.
  EXPECT_EQ(result["todos"], json::array());
  const json& summary = result["summary"];
  EXPECT_EQ(summary["total"], 0);
  EXPECT_EQ(summary["scannedFiles"], 0);
  EXPECT_EQ(summary["matchedFiles"], 0);
  EXPECT_EQ(summary["byType"].dump(), R"({"FIXME":0,"HACK":0,"NOTE":0,"TODO":0})");
  EXPECT_EQ(summary["byAssignee"], json::object());
  EXPECT_THAT(scan(temp_.path() / "missing"), ErrorText("No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace kestrovale::app::commands::workspace
