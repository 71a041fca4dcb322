// search_in_files over a generated tree of 20,000 files (about 200 MB) against `grep -rF` and
// `rg -F` on the same query, with a warm page cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "os/launcher.h"
#include "src/commands/tools/tools_internal.h"

namespace {

using json = nlohmann::ordered_json;
namespace kv = kestrovale;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;
constexpr int kLinesPerFile = 125;  // of 80 bytes: 10,000 bytes a file
constexpr std::string_view kQuery = "needle-7f3a";

struct Tree {
  std::filesystem::path root;

  // Every 97th file holds the query once, so the tool stays below its 500-match limit and walks
  // the whole tree like the other two.
  Tree() {
    std::string templ = (std::filesystem::temp_directory_path() / "kv-search-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    int file_number = 0;
    for (int folder = 0; folder < kFolders; ++folder) {
      const auto dir = root / "src" / ("module" + std::to_string(folder)) / "lib";
      std::filesystem::create_directories(dir);
      for (int file = 0; file < kFilesPerFolder; ++file, ++file_number) {
        std::ofstream out(dir / ("file" + std::to_string(file) + ".ts"), std::ios::binary);
        for (int line = 0; line < kLinesPerFile; ++line) {
          std::string text = "const value" + std::to_string(line) + " = compute(" +
                             std::to_string(file_number * 31 + line) + ");";
          if (line == 60 && file_number % 97 == 0) text += " // " + std::string(kQuery);
          text.resize(79, ' ');
          out << text << '\n';
        }
      }
    }
  }
  ~Tree() { std::filesystem::remove_all(root); }
};

Tree& tree() {
  static Tree instance;
  return instance;
}

void run_shell(benchmark::State& state, const std::string& command) {
  auto child = kv::os::launch({.argv = {"sh", "-c", command}, .cwd = tree().root});
  if (!child.has_value() || !child->run_to_end().has_value()) state.SkipWithError("failed");
}

void SearchInFiles(benchmark::State& state) {
  const json args = {{"query", kQuery}};
  std::size_t matches = 0;
  for (auto _ : state) {
    auto found =
        kv::app::commands::tools::dispatch_tool(tree().root.string(), "search_in_files", args);
    if (!found.has_value()) state.SkipWithError("search failed");
    matches = found.has_value() ? (*found)["matches"].size() : 0;
  }
  state.counters["matches"] = static_cast<double>(matches);
}

void GrepRecursiveFixed(benchmark::State& state) {
  for (auto _ : state)
    run_shell(state, "grep -rF -n -- '" + std::string(kQuery) + "' . > /dev/null");
}

void RipgrepFixed(benchmark::State& state) {
  for (auto _ : state) run_shell(state, "rg -F -n -- '" + std::string(kQuery) + "' . > /dev/null");
}

// Reads the whole tree once so that every measurement starts with a warm cache.
void WarmUp(benchmark::State& state) {
  for (auto _ : state) run_shell(state, "find . -type f -exec cat {} + > /dev/null");
}

BENCHMARK(WarmUp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SearchInFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GrepRecursiveFixed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RipgrepFixed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
