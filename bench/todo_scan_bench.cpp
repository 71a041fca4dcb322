// The TODO scan over a generated tree of 20,000 files against `rg` searching the same marker
// expression over the same 2,500 source files (the same extensions, the same ignored folders),
// with a warm page cache. Prints both times and their ratio; the goal is a scan at most twice as
// slow as rg. rg runs with its default threads and with one thread, since the scan uses one.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "os/launcher.h"
#include "src/commands/workspace/workspace_internal.h"

namespace {

using json = nlohmann::ordered_json;
namespace kv = kestrovale;
namespace fs = std::filesystem;

constexpr int kModules = 100;
constexpr int kSourcesPerModule = 25;  // 2,500 source files: exactly the scan's file limit
constexpr int kLinesPerSource = 50;    // of 80 bytes: 4,000 bytes a file
constexpr int kBinariesPerModule = 25;
constexpr int kSkippedPerModule = 25;
constexpr int kNodeModulesFiles = 6'000;
constexpr int kGitFiles = 4'000;
constexpr int kDistFiles = 2'500;

constexpr std::string_view kSourceExtensions[] = {"ts", "py", "go", "md", "rs"};
constexpr std::string_view kSkippedExtensions[] = {"lock", "svg", "tsv", "map", "csv"};
constexpr std::string_view kMarkers[] = {"TODO", "FIXME(ann)", "HACK", "NOTE"};

constexpr std::string_view kMarkerExpression =
    R"(\b(TODO|FIXME|HACK|NOTE)(?:\(([A-Za-z0-9_.@-]+)\))?\s*[:-]?\s*(.*)$)";

// The scan's file selection as rg globs: its 33 extensions and special names, without its 14
// ignored folders. Hidden files and ignore files count as they do for the scan.
constexpr std::string_view kRgSelection =
    "--hidden --no-ignore "
    "-g '*.{c,h,m,cc,cs,go,js,kt,md,mm,py,rb,rs,sh,ts,cpp,css,hpp,jsx,kts,php,sql,tsx,txt,vue,"
    "xml,yml,dart,html,java,json,yaml,swift}' -g '[Dd]ockerfile' -g '*.env' -g '*.conf' "
    "-g '!node_modules' -g '!.git' -g '!dist' -g '!build' -g '!.next' -g '!.nuxt' -g '!.turbo' "
    "-g '!coverage' -g '!out' -g '!target' -g '!DerivedData' -g '!Pods' -g '!.dart_tool' "
    "-g '!.gradle'";

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string source_text(int file_number) {
  std::string text;
  for (int line = 0; line < kLinesPerSource; ++line) {
    std::string row = "    const value" + std::to_string(line) + " = compute(" +
                      std::to_string(file_number * 31 + line) + ");";
    if ((line + file_number) % 10 == 0) {
      row += " // " + std::string(kMarkers[(line + file_number) % 4]) + ": revisit the auth path";
    }
    row.resize(79, ' ');
    text += row + '\n';
  }
  return text;
}

struct Tree {
  fs::path root;

  Tree() {
    std::string templ = (fs::temp_directory_path() / "kv-todos-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    const std::string binary = std::string(1'024, '\0') + std::string(3'072, 'b');
    const std::string skipped(4'000, 's');
    int file_number = 0;
    for (int module = 0; module < kModules; ++module) {
      const fs::path dir = root / "src" / ("module" + std::to_string(module));
      for (int i = 0; i < kSourcesPerModule; ++i, ++file_number) {
        const auto extension = kSourceExtensions[file_number % std::size(kSourceExtensions)];
        write(dir / ("file" + std::to_string(i) + "." + std::string(extension)),
              source_text(file_number));
      }
      for (int i = 0; i < kBinariesPerModule; ++i) {
        write(dir / "assets" / ("image" + std::to_string(i) + ".png"), binary);
      }
      for (int i = 0; i < kSkippedPerModule; ++i) {
        const auto extension = kSkippedExtensions[i % std::size(kSkippedExtensions)];
        write(dir / ("data" + std::to_string(i) + "." + std::string(extension)), skipped);
      }
    }
    for (int i = 0; i < kNodeModulesFiles; ++i) {
      write(root / "node_modules" / ("pkg" + std::to_string(i / 50)) /
                ("index" + std::to_string(i) + ".js"),
            source_text(i));
    }
    for (int i = 0; i < kGitFiles; ++i) {
      write(root / ".git/objects" / std::to_string(i / 40) / ("obj" + std::to_string(i)), binary);
    }
    for (int i = 0; i < kDistFiles; ++i) {
      write(root / "dist" / ("chunk" + std::to_string(i / 100)) /
                ("bundle" + std::to_string(i) + ".js"),
            source_text(i));
    }
  }
  ~Tree() { fs::remove_all(root); }
};

Tree& tree() {
  static Tree instance;
  return instance;
}

// Runs `command` in the tree's root and answers its standard output.
std::string run_shell(benchmark::State& state, const std::string& command) {
  auto child =
      kv::os::launch({.argv = {"sh", "-c", command}, .cwd = tree().root, .capture_stdout = true});
  if (!child.has_value()) {
    state.SkipWithError("failed to start");
    return {};
  }
  auto outcome = child->run_to_end();
  if (!outcome.has_value()) {
    state.SkipWithError("failed");
    return {};
  }
  return outcome->out.bytes;
}

// rg writes its matches through a pipe: with standard output on /dev/null it would stop at the
// first match, as with --quiet.
std::string rg_command(std::string_view threads) {
  return "rg -n --no-heading " + std::string(threads) + std::string(kRgSelection) + " -e '" +
         std::string(kMarkerExpression) + "' . | wc -l";
}

void WarmUp(benchmark::State& state) {
  for (auto _ : state) run_shell(state, "find . -type f -exec cat {} + > /dev/null");
}

void TodoScan(benchmark::State& state) {
  std::size_t scanned = 0;
  std::size_t total = 0;
  for (auto _ : state) {
    auto result = kv::app::commands::workspace::scan_workspace_todos(tree().root.string());
    if (!result.has_value()) {
      state.SkipWithError("scan failed");
      return;
    }
    scanned = (*result)["summary"]["scannedFiles"].get<std::size_t>();
    total = (*result)["summary"]["total"].get<std::size_t>();
  }
  state.counters["files"] = static_cast<double>(scanned);
  state.counters["todos"] = static_cast<double>(total);
}

void run_rg(benchmark::State& state, std::string_view threads) {
  std::string lines;
  for (auto _ : state) lines = run_shell(state, rg_command(threads));
  state.counters["todos"] = std::atof(lines.c_str());
}

void Ripgrep(benchmark::State& state) { run_rg(state, ""); }

void RipgrepOneThread(benchmark::State& state) { run_rg(state, "-j1 "); }

BENCHMARK(WarmUp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TodoScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ripgrep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RipgrepOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report plus the ratios of the scan's time to rg's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto scan = times_.find("TodoScan");
    if (scan == times_.end()) return;
    for (std::string rg : {"Ripgrep", "RipgrepOneThread"}) {
      const auto other = times_.find(rg);
      if (other == times_.end() || other->second <= 0) continue;
      GetOutputStream() << "TodoScan / " << rg << ": " << scan->second / other->second << "\n";
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
