/*
 * Checks search_in_files on real files: which lines match, which files are visited, where the
 * search stops, and that the number of workers does not change the answer. The tests write files
 * with known hits, run the tool and compare the list of matches and the truncated flag. The last
 * test calls the search function itself, because it has to choose the number of workers.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/commands/tools/tool_workspace.h"

namespace kestrovale::app::commands::tools {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

using SearchToolTest = ToolWorkspaceTest;

// Builds one expected match. The keys must stay in this order, because ordered JSON objects are
// equal only when their keys come in the same order.
json match(const std::string& file, int line, const std::string& content) {
  return json{{"file", file}, {"line", line}, {"content", content}};
}

TEST_F(SearchToolTest, FindsEachLineHoldingTheQueryOnce) {
  write("notes.txt", "alpha\r\nneedle one needle\r\nbeta\nlast needle");
  write("bad.bin", "x\xff needle\n");
  // Three lines match: two in notes.txt and one in bad.bin. The line that holds the word twice
  // counts once.
  EXPECT_EQ(result("search_in_files", {{"query", "needle"}})["matches"].size(), 3u);
  // The query is trimmed; with its spaces kept, "last needle" could not match. Lines count from 1,
  // and the "\r" is not part of the content.
  const json found = result("search_in_files", {{"query", "  needle "}, {"path", "notes.txt"}});
  EXPECT_EQ(
      found,
      json({{"matches",
             {match("notes.txt", 2, "needle one needle"), match("notes.txt", 4, "last needle")}},
            {"truncated", false}}));
  // A file with invalid UTF-8 is still searched, and the bad byte shows as U+FFFD. json::array
  // keeps the single match inside an array, where plain braces could be read as the object itself.
  EXPECT_EQ(result("search_in_files", {{"query", "needle"}, {"path", "bad.bin"}})["matches"],
            json::array({match("bad.bin", 1, "x\uFFFD needle")}));
  EXPECT_EQ(error("search_in_files", {{"query", " \t"}}), "query must not be empty");
  EXPECT_EQ(error("search_in_files", {{"query", "x"}, {"path", "missing"}}),
            "search root not found");
  EXPECT_EQ(error("search_in_files", {{"query", "x"}, {"path", "../x"}}),
            "path is outside the workspace");
}

TEST_F(SearchToolTest, NarrowsByIncludeAndExcludeGlobs) {
  write("src/a/b.ts", "hit\n");
  write("src/a/c.js", "hit\n");
  write("src/test/d.ts", "hit\n");
  write("test/e.ts", "hit\n");
  // Sorts the names, so these checks do not depend on the order in which files are visited.
  const auto files = [this](json args) {
    std::vector<std::string> names;
    const json found = result("search_in_files", args);
    for (const json& m : found["matches"]) names.push_back(m["file"]);
    std::sort(names.begin(), names.end());
    return names;
  };
  // A pattern without a slash matches the file name at any depth.
  EXPECT_EQ(files({{"query", "hit"}, {"includePattern", "*.ts"}}),
            (std::vector<std::string>{"src/a/b.ts", "src/test/d.ts", "test/e.ts"}));
  EXPECT_EQ(
      files({{"query", "hit"}, {"include_pattern", "*.ts"}, {"excludePattern", "**/test/**"}}),
      (std::vector<std::string>{"src/a/b.ts"}));
  // A blank pattern is no filter, so the .js file comes back too.
  EXPECT_EQ(files({{"query", "hit"}, {"includePattern", "  "}, {"path", "src/a"}}),
            (std::vector<std::string>{"src/a/b.ts", "src/a/c.js"}));
  const std::string bad = error("search_in_files", {{"query", "hit"}, {"includePattern", "["}});
  EXPECT_EQ(bad,
            "invalid includePattern: error parsing glob '[': unclosed character class; "
            "missing ']'");
  EXPECT_TRUE(error("search_in_files", {{"query", "hit"}, {"excludePattern", "{a"}})
                  .starts_with("invalid excludePattern: "));
}

TEST_F(SearchToolTest, SkipsIgnoredSensitiveLargeAndSpecialFiles) {
  write("keep.txt", "hit\n");
  for (const char* skipped : {"node_modules/p/i.js", ".git/config.txt", "dist/a.js", "build/b",
                              ".next/c", "target/d", ".DS_Store", ".env"}) {
    write(skipped, "hit\n");
  }
  // The hit lies past the size limit, making the file four bytes too large. It must be skipped as
  // a whole, not searched up to the limit.
  write("big.txt", std::string(kMaxToolFileBytes, 'x') + "hit\n");
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);  // would block a reader for ever
  // If links were followed, the hit in keep.txt would be found a second time as link.txt.
  fs::create_symlink(root() / "keep.txt", root() / "link.txt");
  // d1/f.txt lies two levels below the root, d1/.../d11/f.txt twelve, d1/.../d12/f.txt thirteen.
  std::string deep;
  std::string twelve;
  // deep grows by one folder each round. After the loop it names all twelve folders, so its f.txt
  // is thirteen levels down, and twelve keeps the last path that must be found.
  for (int i = 1; i <= 12; ++i) {
    deep += "d" + std::to_string(i) + "/";
    write(deep + "f.txt", "hit\n");
    if (i == 11) twelve = deep + "f.txt";
  }
  std::vector<std::string> files;
  const json found = result("search_in_files", {{"query", "hit"}});
  for (const json& m : found["matches"]) {
    files.push_back(m["file"]);
  }
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 12u) << json(files).dump();  // keep.txt and depths 2 to 12
  // "keep.txt" sorts after every path that begins with "d", so it must be last.
  EXPECT_EQ(files.back(), "keep.txt");
  EXPECT_EQ(std::count(files.begin(), files.end(), twelve), 1);
  EXPECT_EQ(std::count(files.begin(), files.end(), deep + "f.txt"), 0);
}

TEST_F(SearchToolTest, StopsAtFiveHundredMatches) {
  std::string text;
  for (int i = 0; i < 800; ++i) text += "match " + std::to_string(i) + "\n";
  write("many.txt", text);
  const json found = result("search_in_files", {{"query", "match"}});
  EXPECT_EQ(found["matches"].size(), 500u);
  EXPECT_EQ(found["truncated"], true);
  EXPECT_EQ(found["matches"][499], match("many.txt", 500, "match 499"));
}

// The workers finish files out of walk order (sizes differ a hundredfold); the answer must not
// show it, neither below the limit nor where the 500th match falls.
TEST_F(SearchToolTest, AnswersTheSameWhateverTheNumberOfWorkers) {
  for (int folder = 0; folder < 24; ++folder) {
    for (int file = 0; file < 30; ++file) {
      // number runs from 0 to 719. Every fifth file has one "rare" line, 144 in all. The hits per
      // file go 0, 1, 2, 3 in turn, so 180 groups of four files give 180 * 6 = 1,080.
      const int number = folder * 30 + file;
      std::string text(number % 7 == 0 ? 200'000 : 2'000, 'x');
      text += "\n";
      for (int hit = 0; hit < number % 4; ++hit) text += fmt::format("hit {}\n", number);
      if (number % 5 == 0) text += fmt::format("rare {}\n", number);
      write(fmt::format("m{}/f{}.txt", folder, file), text);
    }
  }
  const auto search = [this](const char* query, std::size_t workers) {
    const auto root = workspace::WorkspaceRoot::open(this->root().string());
    SearchInFilesArgs args;
    args.query = query;
    auto found = search_in_files_tool(root, args, workers);
    EXPECT_TRUE(found.has_value());
    // On failure a null value is returned, so the optional is not read while empty and the
    // comparison below fails instead.
    return found.has_value() ? *found : json();
  };
  for (const char* query : {"rare", "hit"}) {
    SCOPED_TRACE(query);
    const json one = search(query, 1);
    // "rare" stays below the limit (144 matches); "hit" has 1,080 and is cut at 500.
    EXPECT_EQ(one["truncated"], std::string_view(query) == "hit");
    // The answer with one worker is the reference, and equality covers the order of the matches
    // too. Each count runs three times, since thread timing can differ from run to run.
    for (const std::size_t workers : {2u, 3u, 8u, 16u}) {
      for (int run = 0; run < 3; ++run) EXPECT_EQ(search(query, workers), one) << workers;
    }
  }
}

}  // namespace
}  // namespace kestrovale::app::commands::tools
