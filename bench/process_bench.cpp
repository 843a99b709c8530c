// trinket-cli run as a program beside what it is measured against, in one
// loop: the peer a user would reach for (Debian's tmxrasterizer drawing the
// same level or the same 64 levels), the floor of any command (trinket-cli
// --version, the process alone), or the same command of an earlier build
// (TRINKET_BENCH_BASELINE_CLI, which scripts/bench.sh builds). Each
// iteration runs both, the order switching every time, and the "ratio"
// counter is the median of the iterations' ratios. Then the worst trees
// within the limits, each timed alone with its peak memory: a tileset of
// 15 MiB shared by the 64 maps, and 64 links to one map of 15.5 MiB.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sample_image.h"

namespace trinket::bench {

namespace {

namespace fs = std::filesystem;

constexpr double kMemoryGoalMb = 256;

struct Run {
  double seconds = 0;
  double peakMb = 0;
  int exitCode = -1;
};

// Runs `argv` in `dir` with its output thrown away.
bool RunProgram(const std::vector<std::string>& argv, const fs::path& dir, Run& run) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return false;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

std::string Baseline() {
  const char* path = std::getenv("TRINKET_BENCH_BASELINE_CLI");
  return path != nullptr && ::access(path, X_OK) == 0 ? path : std::string();
}

bool HaveProgram(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) std::abort();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// `bytes` of padding put into a file just before `before`: an XML comment.
std::string PadXml(std::string text, const std::string& before, std::size_t size) {
  const std::size_t at = text.rfind(before);
  if (at == std::string::npos || text.size() + 7 >= size) std::abort();
  text.insert(at, "<!--" + std::string(size - text.size() - 7, 'x') + "-->");
  return text;
}

// The files every benchmark here works on, made once for the whole run.
class Work {
 public:
  Work() {
    std::string pattern = (fs::temp_directory_path() / "trinket-process-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    const std::vector<std::uint8_t> image = sample::MakeSampleImage();
    WriteFile(dir_ / "game.nes", std::string(image.begin(), image.end()));
    std::vector<std::uint8_t> other = image;
    for (std::size_t at = 0x10; at < 0x10 + 480; at += 7) other[at] ^= 0x01;  // level 1's cells
    other[0xC100] ^= 0xFF;
    WriteFile(dir_ / "other.nes", std::string(other.begin(), other.end()));
    WriteFile(dir_ / "copy.nes", std::string(image.begin(), image.end()));
    ok_ = cli({"export", "game.nes", "--level", "5", "-o", "level5.tmx"}) &&
          cli({"export", "game.nes", "--level", "all", "-o", "tree"});
    if (!Baseline().empty()) {
      Run r;
      baselineOk_ = RunProgram({Baseline(), "export", "game.nes", "--level", "all", "-o", "tree-old"}, dir_, r) &&
                    r.exitCode == 0;
    }
    // One tileset of 15 MiB shared by the 64 maps: as large as one map and
    // the files it names may be, together.
    fs::copy(dir_ / "tree", dir_ / "tree-big-tileset", fs::copy_options::recursive);
    const fs::path tiles = dir_ / "tree-big-tileset" / "tilesets" / "tiles.tsx";
    WriteFile(tiles, PadXml(ReadFile(tiles), "</tileset>", std::size_t{15} << 20));
    // The same tree, its maps each changed by a byte of white space, so that
    // an export over it compares every map through the big tileset.
    fs::copy(dir_ / "tree-big-tileset", dir_ / "tree-big-tileset-edited", fs::copy_options::recursive);
    for (const auto& e : fs::directory_iterator(dir_ / "tree-big-tileset-edited" / "levels")) {
      WriteFile(e.path(), ReadFile(e.path()) + "\n");
    }
    // 64 links to one map of 15.5 MiB, inside the tree.
    fs::copy(dir_ / "tree", dir_ / "tree-links", fs::copy_options::recursive);
    const fs::path levels = dir_ / "tree-links" / "levels";
    const std::string big = PadXml(ReadFile(levels / "level-01.tmx"), "</map>", (std::size_t{15} << 20) + (1 << 19));
    WriteFile(levels / "big.tmx", big);
    for (int level = 1; level <= 64; ++level) {
      char name[32];
      std::snprintf(name, sizeof name, "level-%02d.tmx", level);
      fs::remove(levels / name);
      fs::create_symlink("big.tmx", levels / name);
    }
  }
  ~Work() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  bool ok() const { return ok_; }
  bool baselineOk() const { return baselineOk_; }
  const fs::path& dir() const { return dir_; }

 private:
  bool cli(std::vector<std::string> args) const {
    args.insert(args.begin(), TRINKET_CLI_PATH);
    Run r;
    return RunProgram(args, dir_, r) && r.exitCode == 0;
  }

  fs::path dir_;
  bool ok_ = false;
  bool baselineOk_ = false;
};

const Work& TheWork() {
  static const Work work;
  return work;
}

struct Command {
  explicit Command(std::vector<std::string> a, int code = 0) : argv(std::move(a)), exitCode(code) {}
  std::vector<std::string> argv;
  int exitCode;
  std::function<void()> before;  // untimed, before each run
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The work and its peer in turn; the row's time is the work's.
void Paired(benchmark::State& state, const Command& work, const Command& peer) {
  const Work& w = TheWork();
  if (!w.ok()) {
    state.SkipWithError("the sample's files could not be made");
    return;
  }
  std::vector<double> ratios, workTimes, peerTimes;
  bool workFirst = true;
  for (auto _ : state) {
    Run a, b;
    auto one = [&](const Command& c, Run& r) {
      if (c.before) c.before();
      return RunProgram(c.argv, w.dir(), r) && r.exitCode == c.exitCode;
    };
    const bool ran = workFirst ? one(work, a) && one(peer, b) : one(peer, b) && one(work, a);
    workFirst = !workFirst;
    if (!ran) {
      state.SkipWithError(("a run did not end as expected: " + work.argv[1] + " / " + peer.argv[0]).c_str());
      return;
    }
    state.SetIterationTime(a.seconds);
    workTimes.push_back(a.seconds);
    peerTimes.push_back(b.seconds);
    ratios.push_back(a.seconds / b.seconds);
  }
  state.counters["ratio"] = Median(ratios);
  state.counters["work_ms"] = Median(workTimes) * 1e3;
  state.counters["peer_ms"] = Median(peerTimes) * 1e3;
}

std::vector<std::string> Ours(std::vector<std::string> args) {
  args.insert(args.begin(), TRINKET_CLI_PATH);
  return args;
}

void Remove(const char* name) {
  std::error_code ec;
  fs::remove_all(TheWork().dir() / name, ec);
}

void AgainstTmxrasterizer(benchmark::State& state, std::vector<std::string> ours, std::vector<std::string> peer) {
  if (!HaveProgram("tmxrasterizer")) {
    state.SkipWithError("tmxrasterizer is not installed (Debian's tiled)");
    return;
  }
  peer.insert(peer.begin(), "tmxrasterizer");
  Paired(state, Command(Ours(ours)), Command(peer));
}

void AgainstVersion(benchmark::State& state, std::vector<std::string> ours, int exitCode) {
  Paired(state, Command(Ours(ours), exitCode), Command(Ours({"--version"})));
}

// The same command of the earlier build, each on its own tree where there is
// one (`old` names the earlier build's arguments).
void AgainstBaseline(benchmark::State& state, std::vector<std::string> ours, std::vector<std::string> old,
                     const char* removeBefore, const char* removeBeforeOld) {
  const std::string baseline = Baseline();
  if (baseline.empty() || !TheWork().baselineOk()) {
    state.SkipWithError("no earlier build: set TRINKET_BENCH_BASELINE_CLI (scripts/bench.sh does)");
    return;
  }
  old.insert(old.begin(), baseline);
  Command work(Ours(ours));
  Command peer(old);
  if (removeBefore != nullptr) work.before = [removeBefore] { Remove(removeBefore); };
  if (removeBeforeOld != nullptr) peer.before = [removeBeforeOld] { Remove(removeBeforeOld); };
  Paired(state, work, peer);
}

#define PAIRED(name, fn, ...)                                                                        \
  BENCHMARK_CAPTURE(fn, name, __VA_ARGS__)                                                           \
      ->UseManualTime()->Iterations(9)->Repetitions(3)->Unit(benchmark::kMillisecond)

PAIRED(RenderLevel5, AgainstTmxrasterizer, {"render", "game.nes", "--level", "5", "-o", "level5.png"},
       {"level5.tmx", "level5-tmx.png"});
BENCHMARK_CAPTURE(AgainstTmxrasterizer, RenderAllLevels, {"render", "game.nes", "--level", "all", "-o", "all"},
                  {"tree/game.world", "world-tmx.png"})
    ->UseManualTime()->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond);
PAIRED(Info, AgainstVersion, {"info", "game.nes"}, 0);
PAIRED(Check, AgainstVersion, {"check", "game.nes"}, 0);
PAIRED(Find, AgainstVersion, {"find", "game.nes", "--tile", "1"}, 0);
PAIRED(Diff, AgainstVersion, {"diff", "game.nes", "other.nes"}, 1);
PAIRED(ExportAllNewFolder, AgainstBaseline, {"export", "game.nes", "--level", "all", "-o", "new-tree"},
       {"export", "game.nes", "--level", "all", "-o", "new-tree-old"}, "new-tree", "new-tree-old");
PAIRED(ImportTreeNoChange, AgainstBaseline, {"import", "copy.nes", "tree"}, {"import", "copy.nes", "tree-old"},
       nullptr, nullptr);
PAIRED(BuildTree, AgainstBaseline, {"build", "tree", "--base", "game.nes", "-o", "built.nes", "--force"},
       {"build", "tree-old", "--base", "game.nes", "-o", "built-old.nes", "--force"}, nullptr, nullptr);

// A tree at its worst within the limits, run alone: its time and peak memory.
void WorstTree(benchmark::State& state, std::vector<std::string> args, int exitCode, const char* fresh) {
  const Work& w = TheWork();
  if (!w.ok()) {
    state.SkipWithError("the sample's files could not be made");
    return;
  }
  double peak = 0;
  for (auto _ : state) {
    if (fresh != nullptr) {
      // The export replaces the tree it runs over: a fresh copy each time.
      state.PauseTiming();
      Remove("tree-over");
      fs::copy(w.dir() / fresh, w.dir() / "tree-over", fs::copy_options::recursive);
      state.ResumeTiming();
    }
    Run r;
    // A refusal of the tree is an answer too: what is measured is its cost.
    if (!RunProgram(Ours(args), w.dir(), r) || (r.exitCode != exitCode && r.exitCode != 1)) {
      state.SkipWithError("trinket-cli did not end as expected");
      return;
    }
    state.SetIterationTime(r.seconds);
    peak = std::max(peak, r.peakMb);
  }
  state.counters["peak_mb"] = peak;
  if (peak >= kMemoryGoalMb) state.SkipWithError("peak resident memory above the 256 MB goal");
}

#define WORST(name, ...) \
  BENCHMARK_CAPTURE(WorstTree, name, __VA_ARGS__)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond)

WORST(SharedBigTilesetImportDryRun, {"import", "copy.nes", "tree-big-tileset", "--dry-run"}, 0, nullptr);
WORST(SharedBigTilesetBuild, {"build", "tree-big-tileset", "--base", "game.nes", "-o", "built-big.nes", "--force"}, 0,
      nullptr);
WORST(SharedBigTilesetExportOver, {"export", "game.nes", "--level", "all", "-o", "tree-over", "--force"}, 0,
      "tree-big-tileset-edited");
WORST(LinkedBigMapImportDryRun, {"import", "copy.nes", "tree-links", "--dry-run"}, 0, nullptr);

}  // namespace

}  // namespace trinket::bench
