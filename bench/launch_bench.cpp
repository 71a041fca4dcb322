// The cost of starting a child and waiting for its end through the launcher: a plain launch (as
// every git call makes) and one through the exec guard (as terminal commands, MCP servers, Expo
// servers and browsers are started, so that they end with the program). The program is /bin/true,
// so the figures are the launch itself; the ratio of the guarded launch to the plain one is
// printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "median_reporter.h"
#include "os/launcher.h"

namespace {

namespace kv = kestrovale;

void run_true(benchmark::State& state, bool guarded) {
  for (auto _ : state) {
    auto child = kv::os::launch(
        {.argv = {"/bin/true"}, .capture_stdout = true, .kill_with_parent = guarded});
    if (!child.has_value() || !child->run_to_end().has_value())
      state.SkipWithError("launch failed");
  }
}

void PlainLaunch(benchmark::State& state) { run_true(state, false); }
void GuardedLaunch(benchmark::State& state) { run_true(state, true); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (auto* b : {benchmark::RegisterBenchmark("PlainLaunch", PlainLaunch),
                  benchmark::RegisterBenchmark("GuardedLaunch", GuardedLaunch)}) {
    b->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double plain = reporter.median("PlainLaunch/");
  const double guarded = reporter.median("GuardedLaunch/");
  if (plain > 0 && guarded > 0) {
    std::printf("\nguarded launch: %.0f us, %.2fx a plain launch (%.0f us)\n", guarded,
                guarded / plain, plain);
  }
  benchmark::Shutdown();
  return 0;
}
