// Throughput of a terminal command's output through exec_tool: the pipe reader, the chunking into
// "tool-chunk" events, and their hand-over to a stand-in for the main thread that builds the
// page's scripts as the window shell does. The anchor is `cat` of the same bytes to /dev/null;
// the ratios to it are printed after the table. bench/tool_chunks.mjs measures the same road in
// the real window.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "median_reporter.h"
#include "os/launcher.h"
#include "shell/event_hub.h"
#include "shell/events.h"
#include "shell/json_text.h"
#include "shell/page_script_batch.h"
#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "src/commands/tools/tools.h"
#include "src/commands/tools/tools_internal.h"

namespace {

using json = nlohmann::ordered_json;
namespace kv = kestrovale;

constexpr std::size_t kBytes = 100 * 1024 * 1024;

// A folder holding a file of kBytes, made once for the whole run.
struct Fixture {
  std::filesystem::path folder;
  std::filesystem::path file;

  Fixture() {
    std::string templ = (std::filesystem::temp_directory_path() / "kv-bench-XXXXXX").string();
    folder = ::mkdtemp(templ.data());
    file = folder / "output.bin";
    std::ofstream out(file, std::ios::binary);
    const std::string line = std::string(79, 'x') + "\n";
    for (std::size_t written = 0; written < kBytes; written += line.size()) out << line;
  }
  ~Fixture() { std::filesystem::remove_all(folder); }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Plays the window shell's road for events: the payload is written as JSON on the sending thread
// and queued; each round of a consumer thread (the main loop) takes everything queued, turns it
// into the scripts of the listening page, and hands them over gathered into one evaluation.
constexpr std::chrono::milliseconds kBatchDelay(4);

class MainThreadStandIn : public kv::shell::EventEmitter {
 public:
  MainThreadStandIn() : consumer_([this] { consume(); }) {
    (void)hub_.listen("main", "tool-chunk", 1);
  }
  ~MainThreadStandIn() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    consumer_.join();
  }

  void emit(std::string_view event, const json& payload) override {
    std::vector<std::string> texts;
    texts.push_back(kv::shell::json_text(payload));
    emit_texts(event, std::move(texts));
  }

  void emit_texts(std::string_view event, std::vector<std::string> payload_texts) override {
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      first = queue_.empty();
      queue_.emplace_back(std::string(event), std::move(payload_texts));
    }
    if (first) wake_.notify_one();
  }

  // Blocks until every queued event has been delivered.
  void drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

  std::size_t events() const { return events_; }
  std::size_t evaluations() const { return evaluations_; }

 private:
  void consume() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      // As the main loop's timer does for a round of events alone.
      wake_.wait_for(lock, kBatchDelay, [this] { return stopping_; });
      std::deque<std::pair<std::string, std::vector<std::string>>> round;
      round.swap(queue_);
      busy_ = true;
      lock.unlock();
      for (const auto& [event, texts] : round) {
        for (const std::string& text : texts) {
          hub_.for_each_delivery_of_text(event, text,
                                         [this](std::string_view label, std::string_view script) {
                                           batch_.add(label, script);
                                         });
        }
        events_ += texts.size();
      }
      batch_.flush();
      lock.lock();
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }

  kv::shell::EventHub hub_;
  kv::shell::PageScriptBatch batch_{[this](std::string_view, const std::string& script) {
    benchmark::DoNotOptimize(script.data());
    ++evaluations_;
  }};
  std::size_t events_ = 0;
  std::size_t evaluations_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::pair<std::string, std::vector<std::string>>> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread consumer_;
};

json exec_tool(kv::app::Router& router, const json& payload) {
  std::promise<json> settled;
  auto answer = settled.get_future();
  kv::shell::Invocation invocation{
      .command = "exec_tool",
      .body = payload,
      .window_label = "main",
      .responder = std::make_shared<kv::shell::Responder>(
          [&settled](bool, json value) { settled.set_value(std::move(value)); }),
      .channels = nullptr,
  };
  router.route(std::move(invocation));
  return answer.get();
}

void TerminalCommandThroughEvents(benchmark::State& state) {
  const Fixture& files = fixture();
  auto events = std::make_shared<MainThreadStandIn>();
  kv::shell::runtime::Runtime runtime(2);
  kv::app::Router router(std::make_shared<kv::shell::StateRegistry>(), events, runtime.executor());
  kv::app::commands::tools::register_tools_commands(router);
  const json payload = {{"requestId", "bench"},
                        {"workspace", files.folder.string()},
                        {"name", "run_command"},
                        {"args", {{"command", "cat output.bin"}}}};
  for (auto _ : state) {
    const json answer = exec_tool(router, payload);
    events->drain();
    if (answer["result"]["stdoutTruncated"] != true) state.SkipWithError("output not captured");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  const auto runs = static_cast<double>(state.iterations());
  state.counters["events"] = static_cast<double>(events->events()) / runs;
  state.counters["evaluations"] = static_cast<double>(events->evaluations()) / runs;
}

// The same command through the tool without a sink: the pipe reader and the capture alone.
void TerminalCommandWithoutEvents(benchmark::State& state) {
  const Fixture& files = fixture();
  const json args = {{"command", "cat output.bin"}};
  for (auto _ : state) {
    const auto outcome =
        kv::app::commands::tools::dispatch_tool(files.folder.string(), "run_command", args);
    if (!outcome.has_value()) state.SkipWithError("command failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void CatToDevNull(benchmark::State& state) {
  const Fixture& files = fixture();
  for (auto _ : state) {
    auto child = kv::os::launch({.argv = {"sh", "-c", "cat output.bin > /dev/null"},
                                 .cwd = files.folder,
                                 .capture_stdout = true});
    if (!child.has_value() || !child->run_to_end().has_value()) state.SkipWithError("cat failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void print_ratios(const MedianReporter& medians) {
  const double anchor = medians.median("CatToDevNull/");
  if (anchor <= 0) return;
  const double megabytes = static_cast<double>(kBytes) / (1024 * 1024);
  std::printf("\nanchor cat to /dev/null: %.1f ms\n", anchor);
  for (const char* name : {"TerminalCommandThroughEvents/", "TerminalCommandWithoutEvents/"}) {
    const double figure = medians.median(name);
    if (figure <= 0) continue;
    std::printf("%-30s %8.1f ms  %7.1f MB/s  %5.2fx cat\n", name, figure,
                megabytes / (figure / 1000), figure / anchor);
  }
}

void register_benchmarks() {
  const auto timed = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
  };
  timed(benchmark::RegisterBenchmark("TerminalCommandThroughEvents", TerminalCommandThroughEvents));
  timed(benchmark::RegisterBenchmark("TerminalCommandWithoutEvents", TerminalCommandWithoutEvents));
  timed(benchmark::RegisterBenchmark("CatToDevNull", CatToDevNull));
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
