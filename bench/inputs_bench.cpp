// trinket-cli on the worst inputs within its limits, run as a program: two
// images of the largest size diff reads (64 MiB) alike and differing in
// every other byte, as text and as JSON; patch info of the largest BPS a
// 64 MiB target allows (a change in every other byte) and of an IPS of the
// largest patch size, one record per four bytes, in reverse order; the
// project tree's import of a world of 500,000 entries (15 MB), and the
// graphics import of a patterns.png whose compressed data goes on with
// 15 GiB of zeros past the picture (a 15.8 MB file). Each is
// timed from start to exit, and the child's peak resident memory is
// reported; the goal is under 2 s and under 256 MB for every one.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "patch/crc32.h"
#include "sample_image.h"
#include "support/png_bytes.h"
#include "patch/patch_result.h"

namespace trinket::bench {

namespace {

namespace fs = std::filesystem;

constexpr double kMemoryGoalMb = 256;

// The files, made once for the whole run in a folder of their own.
class WorstInputs {
 public:
  WorstInputs() {
    std::string pattern = (fs::temp_directory_path() / "trinket-inputs-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    const std::size_t size = patch::kMaxImageSize;
    std::vector<std::uint8_t> a(size), b(size);
    std::uint32_t x = 7;
    for (std::size_t i = 0; i < size; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      a[i] = static_cast<std::uint8_t>(x);
      b[i] = static_cast<std::uint8_t>(i % 2 == 0 ? a[i] : a[i] ^ 0xFF);
    }
    write("a.nes", a);
    write("a-copy.nes", a);
    write("b.nes", b);
    write("every-other.bps", EveryOtherByteBps(size));
    write("scattered.ips", ScatteredIps(patch::kMaxPatchSize));

    // The sample's tree, and a copy whose world names level 1 half a
    // million times.
    write("game.nes", sample::MakeSampleImage());
    const std::string exportTree = std::string(TRINKET_CLI_PATH) + " export '" + path("game.nes") +
                                   "' --level all -o '" + path("tree") + "' >/dev/null";
    if (std::system(exportTree.c_str()) != 0) std::abort();
    fs::copy(dir_ / "tree", dir_ / "flood", fs::copy_options::recursive);
    std::string world = "{\"maps\": [";
    for (int i = 0; i < 500000; ++i) world += std::string(i == 0 ? "" : ",") + "{\"fileName\":\"l/level-01.tmx\"}";
    world += "], \"type\": \"world\"}";
    write("flood/game.world", std::vector<std::uint8_t>(world.begin(), world.end()));

    // The sheet, then zeros in the same stream, in segments of a MiB.
    fs::create_directory(dir_ / "bomb");
    test::PngPicture sheet;
    sheet.width = 128;
    sheet.height = 256;
    sheet.colourType = 3;
    sheet.samples.assign(128 * 256, 0);
    const test::PngBytes bomb =
        test::PngFile(sheet, test::PngChunk("PLTE", test::PlteData({0x000000, 0x666666, 0xAAAAAA, 0xFFFFFF})),
                      test::StreamWithZerosAfter(test::PngScanlines(sheet), 15 * 1024));
    write("bomb/patterns.png", std::vector<std::uint8_t>(bomb.begin(), bomb.end()));
  }
  ~WorstInputs() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::FILE* f = std::fopen(path(name).c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
  }

  static void Number(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (;;) {
      const std::uint8_t low = value & 0x7F;
      value >>= 7;
      if (value == 0) {
        out.push_back(low | 0x80);
        return;
      }
      out.push_back(low);
      --value;
    }
  }

  // SourceRead and TargetRead of one byte each, in turn, over the target:
  // a changed range at every other byte.
  static std::vector<std::uint8_t> EveryOtherByteBps(std::size_t target) {
    std::vector<std::uint8_t> p = {'B', 'P', 'S', '1'};
    Number(p, target);
    Number(p, target);
    Number(p, 0);
    for (std::size_t at = 0; at < target; at += 2) {
      Number(p, 0);  // SourceRead, one byte
      Number(p, 1);  // TargetRead, one byte
      p.push_back(0x5A);
    }
    for (int i = 0; i < 8; ++i) p.push_back(0);  // source and target CRC32: not checked without a source
    const std::uint32_t crc = patch::Crc32(patch::ByteSpan(p.data(), p.size()));
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return p;
  }

  // Records of one byte, four bytes apart, from the top of the address
  // space down, filling the patch size.
  static std::vector<std::uint8_t> ScatteredIps(std::size_t limit) {
    std::vector<std::uint8_t> p = {'P', 'A', 'T', 'C', 'H'};
    const std::size_t records = (limit - 8) / 6;
    for (std::size_t i = 0; i < records; ++i) {
      const std::uint32_t at = static_cast<std::uint32_t>((records - 1 - i) * 4 % 0xFFFFF0);
      p.insert(p.end(), {static_cast<std::uint8_t>(at >> 16), static_cast<std::uint8_t>(at >> 8),
                         static_cast<std::uint8_t>(at), 0, 1, 0xA5});
    }
    p.insert(p.end(), {'E', 'O', 'F'});
    return p;
  }

  fs::path dir_;
};

const WorstInputs& Inputs() {
  static const WorstInputs inputs;
  return inputs;
}

// Runs trinket-cli with its output thrown away; its time and peak memory.
bool RunCli(const std::vector<std::string>& args, double& seconds, double& peakMb, int& exitCode) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TRINKET_CLI_PATH));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(TRINKET_CLI_PATH, argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return false;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

void Worst(benchmark::State& state, std::vector<std::string> args, int expectedExit) {
  for (std::string& a : args) {
    if (a.find_first_of("./") != std::string::npos && a.front() != '-') a = Inputs().path(a);
  }
  double peak = 0;
  for (auto _ : state) {
    double seconds = 0, mb = 0;
    int code = 0;
    if (!RunCli(args, seconds, mb, code) || code != expectedExit) {
      state.SkipWithError("trinket-cli did not run as expected");
      return;
    }
    state.SetIterationTime(seconds);
    peak = std::max(peak, mb);
  }
  state.counters["peak_mb"] = peak;
  if (peak >= kMemoryGoalMb) state.SkipWithError("peak resident memory above the 256 MB goal");
}

}  // namespace

BENCHMARK_CAPTURE(Worst, DiffLargestAlike, {"diff", "a.nes", "a-copy.nes"}, 0)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, DiffLargestEveryOtherByte, {"diff", "a.nes", "b.nes"}, 1)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, DiffLargestEveryOtherByteJson, {"diff", "a.nes", "b.nes", "--json"}, 1)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, PatchInfoLargestBps, {"patch", "info", "every-other.bps"}, 0)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, PatchInfoLargestBpsJson, {"patch", "info", "every-other.bps", "--json"}, 0)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, PatchInfoLargestIps, {"patch", "info", "scattered.ips"}, 0)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, TreeWorldFlood, {"import", "game.nes", "flood/", "--dry-run"}, 1)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, GraphicsPatternsBomb, {"graphics", "import", "game.nes", "bomb/", "--dry-run"}, 1)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace trinket::bench
