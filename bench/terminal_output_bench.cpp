// Throughput of a terminal command's output through exec_tool: the pipe reader, the chunking into
// "tool-chunk" events, and their hand-over to a stand-in for the main thread that builds each
// event's page delivery script as the window shell does. The baseline is `cat` of the same bytes
// to /dev/null.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "os/launcher.h"
#include "shell/event_hub.h"
#include "shell/events.h"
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

// Queues events for a consumer thread, which turns each into its delivery script, like the main
// thread of the window shell with one listening page.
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
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back(std::string(event), payload);
    }
    wake_.notify_one();
  }

  // Blocks until every queued event has been delivered.
  void drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

 private:
  void consume() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto [event, payload] = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      benchmark::DoNotOptimize(hub_.deliveries(event, payload));
      lock.lock();
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }

  kv::shell::EventHub hub_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::pair<std::string, json>> queue_;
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

BENCHMARK(TerminalCommandThroughEvents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TerminalCommandWithoutEvents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CatToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
