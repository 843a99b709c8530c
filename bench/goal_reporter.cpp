// The goal lines: medians over repetitions where there are several.
#include "goal_reporter.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace trinket::bench {

namespace {

double NanosecondsPer(benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond: return 1;
    case benchmark::kMicrosecond: return 1e3;
    case benchmark::kMillisecond: return 1e6;
    case benchmark::kSecond: return 1e9;
  }
  // Reached only for a value outside the four units, which is then taken as nanoseconds.
  return 1;
}

// A time in the unit that keeps it readable.
std::string Readable(double ns) {
  // The thresholds are inclusive: 1,000,000 ns gives "1.000 ms", while 10,000 ns gives "10.000
  // us".
  char text[32];
  if (ns >= 1e6) {
    std::snprintf(text, sizeof text, "%.3f ms", ns / 1e6);
  } else if (ns >= 1e3) {
    std::snprintf(text, sizeof text, "%.3f us", ns / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.1f ns", ns);
  }
  return text;
}

// The key a run is filed under: its name and arguments, without the
// suffixes the library adds for the way it was timed.
std::string Key(const benchmark::BenchmarkReporter::Run& run) {
  // Goals are looked up by this key, so their names must have the same form: LevelLoadAndRender
  // with argument 5 is filed as "LevelLoadAndRender/5".
  if (run.run_name.args.empty()) return run.run_name.function_name;
  return run.run_name.function_name + "/" + run.run_name.args;
}

// Takes its own copy to sort, so the caller's order survives. The list must not be empty; with an
// even count the two middle values are averaged, so 1, 2, 4, 9 gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

GoalReporter::GoalReporter(std::vector<RatioGoal> ratios, std::vector<TimeGoal> times,
                           std::vector<std::string> series)
    : display_(benchmark::CreateDefaultDisplayReporter()),
      ratios_(std::move(ratios)),
      times_(std::move(times)),
      series_(std::move(series)) {}

bool GoalReporter::ReportContext(const Context& context) {
  // The wrapped reporter has streams of its own, so it is given this one's before it prints
  // anything; table and goal lines then end up in the same place.
  display_->SetOutputStream(&GetOutputStream());
  display_->SetErrorStream(&GetErrorStream());
  return display_->ReportContext(context);
}

void GoalReporter::ReportRuns(const std::vector<Run>& report) {
  display_->ReportRuns(report);
  for (const Run& run : report) {
    // A failed run still shows in the table above but leaves no figure behind.
    if (run.error_occurred) continue;
    // The adjusted times are per iteration in the run's own unit, so 1.5 in milliseconds becomes
    // 1,500,000 ns. Everything stored from here on is in nanoseconds.
    const double unit = NanosecondsPer(run.time_unit);
    Figure f{run.GetAdjustedRealTime() * unit, run.GetAdjustedCPUTime() * unit, std::nullopt};
    if (const auto c = run.counters.find("ratio"); c != run.counters.end()) f.ratio = c->second.value;
    // Single runs are collected for a median taken later. Benchmarks that report aggregates only
    // arrive here as aggregates, and of those just the library's median is kept.
    if (run.run_type == Run::RT_Iteration) {
      runs_[Key(run)].push_back(f);
      const std::string& family = run.run_name.function_name;
      // Filed by name without arguments, so that the runs for all levels gather in one series
      // while runs_ keeps them apart.
      if (std::find(series_.begin(), series_.end(), family) != series_.end()) {
        seriesRuns_[family].push_back(f);
      }
    } else if (run.aggregate_name == "median") {
      medians_[Key(run)] = f;
    }
  }
}

std::optional<GoalReporter::Figure> GoalReporter::figure(const std::string& name) const {
  // The library's own median wins; single runs are the fallback for benchmarks without
  // repetitions. A name that was never measured, for instance because it was filtered out, gives
  // nullopt.
  if (const auto m = medians_.find(name); m != medians_.end()) return m->second;
  const auto r = runs_.find(name);
  if (r == runs_.end() || r->second.empty()) return std::nullopt;
  std::vector<double> real;
  std::vector<double> cpu;
  std::vector<double> ratio;
  for (const Figure& f : r->second) {
    real.push_back(f.realNs);
    cpu.push_back(f.cpuNs);
    // Runs without the counter are left out rather than counted as zero, so this list can be
    // shorter than the other two.
    if (f.ratio) ratio.push_back(*f.ratio);
  }
  Figure f{Median(real), Median(cpu), std::nullopt};
  if (!ratio.empty()) f.ratio = Median(ratio);
  return f;
}

void GoalReporter::Finalize() {
  display_->Finalize();
  std::ostream& out = GetOutputStream();
  char line[256];
  bool header = false;
  // The heading is written by the first line that has something to report, so a run that measured
  // none of the goals prints no empty section.
  auto startSection = [&] {
    if (header) return;
    out << "\nGoals (medians of the repetitions, wall-clock time):\n";
    header = true;
  };

  for (const RatioGoal& goal : ratios_) {
    const std::optional<Figure> work = figure(goal.name);
    const std::optional<Figure> floor = figure(goal.floor);
    const std::optional<Figure> paired = figure(goal.paired);
    // The floor must be above zero because it is the divisor below.
    const bool haveSeparate = work && floor && floor->realNs > 0;
    const bool havePaired = paired && paired->ratio;
    // A goal without figures is passed over and leaves allMet_ as it was.
    if (!haveSeparate && !havePaired) continue;
    startSection();
    // The paired ratio is the one judged: the separate runs may have met
    // different loads.
    const double ratio = havePaired ? *paired->ratio : work->realNs / floor->realNs;
    std::string verdict = "for information";
    if (goal.limit) {
      // The limit itself still meets the goal: with 1.05, a ratio of exactly 1.05 passes. One miss
      // keeps allMet_ false, whatever later goals give.
      const bool met = ratio <= *goal.limit;
      allMet_ = allMet_ && met;
      char text[48];
      std::snprintf(text, sizeof text, "goal <= %.2f: %s", *goal.limit, met ? "met" : "MISSED");
      verdict = text;
    }
    // Both ways of measuring appear on the line when both exist, even though only one ratio is
    // judged.
    std::string separate = "separate runs not measured";
    if (haveSeparate) {
      char text[96];
      std::snprintf(text, sizeof text, "separate medians %s / %s = %.3f",
                    Readable(work->realNs).c_str(), Readable(floor->realNs).c_str(),
                    work->realNs / floor->realNs);
      separate = text;
    }
    std::snprintf(line, sizeof line, "ratio %s / %s = %.3f (%s; %s; %s)\n", goal.name.c_str(),
                  goal.floor.c_str(), ratio, havePaired ? "paired" : "separate", separate.c_str(),
                  verdict.c_str());
    out << line;
  }
  for (const TimeGoal& goal : times_) {
    const std::optional<Figure> work = figure(goal.name);
    if (!work) continue;
    startSection();
    std::string verdict = "for information";
    if (goal.limitNs) {
      // Unlike the ratios, a time equal to its limit is a miss: with 10,000 ns, 9,999 is met and
      // 10,000 is not.
      const bool met = work->realNs < *goal.limitNs;
      allMet_ = allMet_ && met;
      verdict = "goal < " + Readable(*goal.limitNs) + ": " + (met ? "met" : "MISSED");
    }
    std::snprintf(line, sizeof line, "time %s = %s (cpu %s; %s)\n", goal.name.c_str(),
                  Readable(work->realNs).c_str(), Readable(work->cpuNs).c_str(), verdict.c_str());
    out << line;
  }
  // A series has no limit, so it is printed for information and never touches allMet_.
  for (const std::string& family : series_) {
    const auto found = seriesRuns_.find(family);
    if (found == seriesRuns_.end() || found->second.empty()) continue;
    startSection();
    std::vector<double> times;
    std::vector<double> ratios;
    for (const Figure& f : found->second) {
      times.push_back(f.realNs);
      if (f.ratio) ratios.push_back(*f.ratio);
    }
    // These are iterators into times, so the vector must stay unchanged until they are printed;
    // Median sorts only a copy.
    const auto [fastest, slowest] = std::minmax_element(times.begin(), times.end());
    std::snprintf(line, sizeof line, "series %s (%zu runs): time median %s, from %s to %s",
                  family.c_str(), times.size(), Readable(Median(times)).c_str(),
                  Readable(*fastest).c_str(), Readable(*slowest).c_str());
    out << line;
    // The line is still open here: the ratios are appended when the runs had any, and the newline
    // follows in either case.
    if (!ratios.empty()) {
      const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
      std::snprintf(line, sizeof line, "; ratio to its reads median %.3f, from %.3f to %.3f",
                    Median(ratios), *low, *high);
      out << line;
    }
    out << "\n";
  }
  out.flush();
}

}  // namespace trinket::bench
