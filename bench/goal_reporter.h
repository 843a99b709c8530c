// The console report with the goals added at its end: each figure is set
// against its floor or its limit in one line, so that a run shows at once
// whether the editor's own work stays close to free.
#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trinket::bench {

// A figure divided by its floor, with the largest ratio allowed (none: shown
// for information). `paired` names the benchmark that times the two
// alternating in one loop and reports their "ratio"; that ratio is the one
// judged, the medians of the two separate benchmarks are shown beside it.
struct RatioGoal {
  std::string name;
  std::string floor;
  std::string paired;
  std::optional<double> limit;
};

// A figure that must stay under a time, in nanoseconds (none: shown for
// information).
struct TimeGoal {
  std::string name;
  std::optional<double> limitNs;
};

class GoalReporter : public benchmark::BenchmarkReporter {
 public:
  // `series` names benchmark families with one run per argument (a level,
  // say), summed up in one line each: the spread of their times and of their
  // "ratio" counters.
  GoalReporter(std::vector<RatioGoal> ratios, std::vector<TimeGoal> times,
               std::vector<std::string> series);

  // More ratio goals, after the ones given at construction.
  void addRatios(const std::vector<RatioGoal>& more) { ratios_.insert(ratios_.end(), more.begin(), more.end()); }

  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& report) override;
  void Finalize() override;

  // Whether every goal whose figures were measured was met.
  bool allMet() const { return allMet_; }

 private:
  struct Figure {
    double realNs = 0;
    double cpuNs = 0;
    std::optional<double> ratio;  // the "ratio" counter, where there is one
  };
  std::optional<Figure> figure(const std::string& name) const;

  std::unique_ptr<benchmark::BenchmarkReporter> display_;
  std::vector<RatioGoal> ratios_;
  std::vector<TimeGoal> times_;
  std::vector<std::string> series_;
  std::map<std::string, std::vector<Figure>> seriesRuns_;
  // Per benchmark: the figure of each repetition, and the median when the
  // library computed one.
  std::map<std::string, std::vector<Figure>> runs_;
  std::map<std::string, Figure> medians_;
  bool allMet_ = true;
};

}  // namespace trinket::bench
