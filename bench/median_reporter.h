// The console report of a benchmark run that also keeps each benchmark's median, so that a bench
// can print its figures as ratios to its anchor after the table.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") medians_[run.run_name.str()] = run.GetAdjustedRealTime();
    }
  }

  // The median of the benchmark whose name begins with `name`, or 0.
  double median(std::string_view name) const {
    for (const auto& [run, time] : medians_) {
      if (run.starts_with(name)) return time;
    }
    return 0;
  }

 private:
  std::map<std::string, double> medians_;
};
