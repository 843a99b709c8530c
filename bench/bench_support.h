// What the benchmarks share: the sample image in a file of its own, a
// file-access layer that notes every read, prompts that never wait for a
// person, and the reads one open of the image makes.
#pragma once

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/prompts.h"
#include "rom/rom_image.h"

namespace trinket::bench {

// The sample image written to a temporary file, removed again on destruction.
class SampleFile {
 public:
  SampleFile();
  ~SampleFile();
  SampleFile(const SampleFile&) = delete;
  SampleFile& operator=(const SampleFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The system calls, with the descriptor and offset of every read noted.
class RecordingFileIo : public FileIo {
 public:
  ssize_t readAt(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t writeAt(int fd, const void* buffer, std::size_t count, off_t offset) override;

  struct Write {
    off_t offset;
    std::uint8_t value;
  };

  int fd = -1;
  std::vector<off_t> reads;
  std::vector<Write> writes;
};

// Answers every box at once: OK, No, or an empty input.
class SilentPrompts : public Prompts {
 public:
  MsgAnswer MsgBox(const QString&, const QString&, MsgIcon, MsgButtons buttons) override {
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::No;
  }
  QString InputBox(const QString&, const QString&, const QString&) override { return {}; }
};

// The reads the first open of an image makes: the tile graphics (256
// metatiles of 4 bytes, each with 4 patterns of 16), the sprite graphics (90
// records of 13 bytes, each with 6 patterns of 16) and the first level (480
// map bytes and 50 record bytes).
inline constexpr int kTileGraphicsReads = 17408;
inline constexpr int kSpriteGraphicsReads = 9810;
inline constexpr int kLevelReads = 530;
inline constexpr int kOpenReads = kTileGraphicsReads + kSpriteGraphicsReads + kLevelReads;

// The process-wide sample file, made on first use.
const SampleFile& Sample();

// Closes the windows the benchmarks made; they must go before the
// application does.
void ReleaseEditors();

// A plain descriptor on a file, for the floors: the same file as the
// measured image but without the writer's lock, which the measured image
// holds. Closed again with the object; -1 when the file cannot be opened.
class FloorFile {
 public:
  explicit FloorFile(const std::string& path);
  ~FloorFile();
  FloorFile(const FloorFile&) = delete;
  FloorFile& operator=(const FloorFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The calling thread's processor time so far, in nanoseconds.
inline double ThreadCpuNs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The floor of a piece of work: the same one-byte reads, in the same order,
// on the image's own descriptor, and nothing else.
unsigned ReplayReads(const std::vector<off_t>& offsets, int fd);

// The work and its floor alternating inside one loop, each timed on its own,
// so that whatever else the machine is doing weighs on both alike; their
// order flips every iteration. The row's time is the work's; the floor's
// time and the ratio of the two are counters. `reset` runs untimed after
// each work pass. A work pass that returns false ends the run with an error.
template <class Work, class Floor, class Reset>
void Paired(benchmark::State& state, Work work, Floor floor, Reset reset) {
  using Clock = std::chrono::steady_clock;
  double workNs = 0;
  double floorNs = 0;
  double workCpuNs = 0;
  double floorCpuNs = 0;
  bool workFirst = true;
  for (auto _ : state) {
    double passNs[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
      const bool doWork = (side == 0) == workFirst;
      const double cpuStart = ThreadCpuNs();
      const Clock::time_point start = Clock::now();
      bool ok = true;
      if (doWork) {
        ok = work();
      } else {
        benchmark::DoNotOptimize(floor());
      }
      passNs[doWork ? 0 : 1] = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
      (doWork ? workCpuNs : floorCpuNs) += ThreadCpuNs() - cpuStart;
      if (!ok) {
        state.SkipWithError("the work failed");
        return;
      }
      if (doWork) reset();
    }
    workNs += passNs[0];
    floorNs += passNs[1];
    state.SetIterationTime(passNs[0] / 1e9);
    workFirst = !workFirst;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["work_us"] = workNs / n / 1e3;
  state.counters["floor_us"] = floorNs / n / 1e3;
  state.counters["ratio"] = floorNs > 0 ? workNs / floorNs : 0;
  // The same ratio in the thread's processor time, user and system: the time
  // the thread waited for a processor is left out, so that on a busy machine
  // it moves far less than the wall-clock one.
  state.counters["cpu_ratio"] = floorCpuNs > 0 ? workCpuNs / floorCpuNs : 0;
}

template <class Work, class Floor>
void Paired(benchmark::State& state, Work work, Floor floor) {
  Paired(state, work, floor, [] {});
}

}  // namespace trinket::bench
