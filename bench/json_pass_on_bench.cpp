// Reading JSON that the program passes on as it came (gateway frames and replies, MCP servers'
// replies) with parse_json_as_sent, which keeps the keys of each object in their order. The
// anchor is nlohmann's sorted object type copied into the ordered one: the same value with its
// keys in byte order. nlohmann's own ordered parse is timed too; it looks for a repeat of each key
// among all earlier members of its object, which shows on wide objects. The ratios to the anchor
// are printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "median_reporter.h"
#include "src/args.h"

namespace {

namespace kv = kestrovale;

// A gateway tool call, as the round-trip bench sends it.
std::string tool_call_frame() {
  return R"({"type":"tool_call_request","data":{"tool":"read_file","requestId":"bench-1",)"
         R"("args":{"path":"/tmp/bench/one-kb.txt"},"conversationId":"bench"}})";
}

// A streamed piece of an answer: one long string among a few keys.
std::string stream_frame() {
  return R"({"type":"stream_chunk","seq":1234,"data":{"conversationId":"c","messageId":"m",)"
         R"("delta":")" +
         std::string(2000, 'x') + R"(","index":3,"role":"assistant"}})";
}

// A folder listing of 2,000 entries of five keys each.
std::string listing_frame() {
  std::string text = R"({"type":"file_list","data":{"entries":[)";
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) text += ",";
    text += R"({"name":"file)" + std::to_string(i) +
            R"(.ts","path":"src/file.ts","isDirectory":false,"size":1234,)"
            R"("modified":"2024-01-01T00:00:00+00:00"})";
  }
  return text + "]}}";
}

// One object of 10,000 keys, such as a map of files to their states.
std::string wide_object() {
  std::string text = "{";
  for (int i = 10'000; i >= 1; --i) {
    text += "\"src/module" + std::to_string(i) + ".ts\":" + std::to_string(i);
    if (i > 1) text += ",";
  }
  return text + "}";
}

const std::string& sample(std::int64_t index) {
  static const std::string samples[] = {tool_call_frame(), stream_frame(), listing_frame(),
                                        wide_object()};
  return samples[index];
}

constexpr const char* kSampleNames[] = {"tool call", "2 KB stream chunk", "2,000-entry listing",
                                        "10,000-key object"};

void AsSent(benchmark::State& state) {
  const std::string& text = sample(state.range(0));
  for (auto _ : state) {
    auto value = kv::app::args::parse_json_as_sent(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void SortedThenCopied(benchmark::State& state) {
  const std::string& text = sample(state.range(0));
  for (auto _ : state) {
    auto value = nlohmann::ordered_json(nlohmann::json::parse(text, nullptr, false));
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void OrderedParse(benchmark::State& state) {
  const std::string& text = sample(state.range(0));
  for (auto _ : state) {
    auto value = nlohmann::ordered_json::parse(text, nullptr, false);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void register_all() {
  for (auto* b : {benchmark::RegisterBenchmark("AsSent", AsSent),
                  benchmark::RegisterBenchmark("SortedThenCopied", SortedThenCopied),
                  benchmark::RegisterBenchmark("OrderedParse", OrderedParse)}) {
    b->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
  }
}

void print_ratios(const MedianReporter& medians) {
  for (int i = 0; i < 4; ++i) {
    const std::string arg = "/" + std::to_string(i) + "/";
    const double anchor = medians.median("SortedThenCopied" + arg);
    if (anchor <= 0) continue;
    std::printf("%-20s AsSent / SortedThenCopied %.2f   OrderedParse / SortedThenCopied %.2f\n",
                kSampleNames[i], medians.median("AsSent" + arg) / anchor,
                medians.median("OrderedParse" + arg) / anchor);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter medians;
  benchmark::RunSpecifiedBenchmarks(&medians);
  benchmark::Shutdown();
  print_ratios(medians);
  return 0;
}
