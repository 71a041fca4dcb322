// search_in_files over a generated tree of 20,000 files (about 200 MB) against `rg -F` (the
// anchor) and `grep -rF` on the same query, with a warm page cache. Each figure is the median of
// ten runs; the ratios to the anchor are printed at the end.
//
// ripgrep is told the tool's skip rules (hidden files searched, no ignore files, the skipped
// names, depth 12, files up to 2 MB). Its own start-up (a run on an empty folder) is measured too
// and taken off in the second ratio, as the tool's is not in its figure. The matches go to a file:
// GNU grep stops at the first match when its output is /dev/null.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "median_reporter.h"
#include "os/launcher.h"
#include "src/commands/tools/tools_internal.h"

namespace {

using json = nlohmann::ordered_json;
namespace kv = kestrovale;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;
constexpr int kLinesPerFile = 125;  // of 80 bytes: 10,000 bytes a file
constexpr std::string_view kQuery = "needle-7f3a";

constexpr std::string_view kRipgrepRules =
    "--hidden --no-ignore --max-depth 12 --max-filesize 2M -g '!node_modules' -g '!.git' "
    "-g '!dist' -g '!build' -g '!.next' -g '!target' -g '!.DS_Store'";

struct Tree {
  std::filesystem::path root;
  std::filesystem::path empty;
  std::filesystem::path output;

  // Every 97th file holds the query once, so the tool stays below its 500-match limit and walks
  // the whole tree like the other two.
  Tree() {
    std::string templ = (std::filesystem::temp_directory_path() / "kv-search-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    empty = root.string() + "-empty";
    output = root.string() + "-output";
    std::filesystem::create_directories(empty);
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
  ~Tree() {
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(empty);
    std::filesystem::remove(output);
  }
};

Tree& tree() {
  static Tree instance;
  return instance;
}

void run_shell(benchmark::State& state, const std::string& command,
               const std::filesystem::path& cwd = tree().root) {
  auto child = kv::os::launch(
      {.argv = {"sh", "-c", command + " > '" + tree().output.string() + "'"}, .cwd = cwd});
  if (!child.has_value() || !child->run_to_end().has_value()) state.SkipWithError("failed");
}

std::string ripgrep(std::string_view flags) {
  return fmt::format("rg -F -n {} {} -- '{}' .", flags, kRipgrepRules, kQuery);
}

// The tool as exec_tool runs it, with `state.range(0)` workers (0: its own choice).
void SearchInFiles(benchmark::State& state) {
  const auto root = kv::app::workspace::WorkspaceRoot::open(tree().root.string());
  const kv::app::commands::tools::SearchInFilesArgs args{.query = std::string(kQuery)};
  const auto workers = static_cast<std::size_t>(state.range(0));
  std::size_t matches = 0;
  for (auto _ : state) {
    auto found = workers == 0 ? kv::app::commands::tools::search_in_files_tool(root, args)
                              : kv::app::commands::tools::search_in_files_tool(root, args, workers);
    if (!found.has_value()) state.SkipWithError("search failed");
    matches = found.has_value() ? (*found)["matches"].size() : 0;
  }
  state.counters["matches"] = static_cast<double>(matches);
}

void GrepRecursiveFixed(benchmark::State& state) {
  for (auto _ : state) run_shell(state, fmt::format("grep -rF -n -- '{}' .", kQuery));
}

void RipgrepFixed(benchmark::State& state) {
  for (auto _ : state) run_shell(state, ripgrep(""));
}

void RipgrepOneThread(benchmark::State& state) {
  for (auto _ : state) run_shell(state, ripgrep("-j1"));
}

// ripgrep's start-up and exit: a run over an empty folder.
void RipgrepStartUp(benchmark::State& state) {
  for (auto _ : state) run_shell(state, ripgrep(""), tree().empty);
}

// Reads the whole tree once so that every measurement starts with a warm cache.
void WarmUp(benchmark::State& state) {
  for (auto _ : state) run_shell(state, "find . -type f -exec cat {} + > /dev/null");
}

void print_ratios(const MedianReporter& medians) {
  const double anchor = medians.median("RipgrepFixed/");
  const double start_up = medians.median("RipgrepStartUp/");
  if (anchor <= 0) return;
  std::printf("\nanchor rg -F: %.1f ms (start-up %.1f ms)\n", anchor, start_up);
  for (const char* name :
       {"SearchInFiles/0/", "SearchInFiles/1/", "GrepRecursiveFixed/", "RipgrepOneThread/"}) {
    const double figure = medians.median(name);
    if (figure <= 0) continue;
    std::printf("%-20s %8.1f ms  %5.2fx rg -F", name, figure, figure / anchor);
    if (anchor > start_up)
      std::printf("  %5.2fx rg -F without its start-up", figure / (anchor - start_up));
    std::printf("\n");
  }
}

void register_benchmarks() {
  const auto timed = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);
  };
  benchmark::RegisterBenchmark("WarmUp", WarmUp)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  // 0: the tool's own number of workers; 1: one worker.
  timed(benchmark::RegisterBenchmark("SearchInFiles", SearchInFiles)->Arg(0)->Arg(1));
  timed(benchmark::RegisterBenchmark("RipgrepFixed", RipgrepFixed));
  timed(benchmark::RegisterBenchmark("RipgrepOneThread", RipgrepOneThread));
  timed(benchmark::RegisterBenchmark("RipgrepStartUp", RipgrepStartUp));
  timed(benchmark::RegisterBenchmark("GrepRecursiveFixed", GrepRecursiveFixed));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  register_benchmarks();
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter);
  benchmark::Shutdown();
  return 0;
}
