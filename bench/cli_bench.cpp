// trinket-cli render --level all on the sample image, beside the floor of
// its one-byte reads: the graphics decoded once (27,218 reads) and each of
// the 64 levels loaded (530 reads each), then drawn and encoded as PNG and
// written whole. The drawing and the encoding are also timed on their own.
#include <QByteArray>
#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <unistd.h>
#include <vector>

#include "bench_support.h"
#include "graphics/graphics_strips.h"
#include "graphics/level_renderer.h"
#include "interop/png_image.h"
#include "rom/level_records.h"

namespace trinket::bench {

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// What the command does, step by step, with the time of each kind of work.
struct RenderTimes {
  double readUs = 0;    // opening the image, decoding the graphics, loading the levels
  double drawUs = 0;
  double encodeUs = 0;
  double writeUs = 0;
  double total() const { return readUs + drawUs + encodeUs + writeUs; }
};

bool RenderAll(const std::string& image, const QString& folder, FileIo& io, RenderTimes& t) {
  Clock::time_point start = Clock::now();
  RomImage rom(io);
  if (!rom.OpenRomImage(image, OpenMode::ReadOnly).ok()) return false;
  Canvases canvases;
  LoadGameGraphics(rom, canvases);
  t.readUs += Microseconds(Clock::now() - start);
  for (int level = 0; level < kLevelCount; ++level) {
    start = Clock::now();
    LevelTileBuffer tiles{};
    LevelObjectBuffer record{};
    LoadLevel(rom, level, tiles, record);
    Clock::time_point now = Clock::now();
    t.readUs += Microseconds(now - start);
    const Surface picture = RenderLevelPicture(tiles, record, canvases.PicTiles, canvases.PicSprites, true);
    start = Clock::now();
    t.drawUs += Microseconds(start - now);
    const QByteArray png = interop::EncodePng(picture);
    now = Clock::now();
    t.encodeUs += Microseconds(now - start);
    QSaveFile file(QDir(folder).filePath(QStringLiteral("level-%1.png").arg(level + 1, 2, 10, QLatin1Char('0'))));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(png) != png.size() ||
        !file.commit()) {
      return false;
    }
    t.writeUs += Microseconds(Clock::now() - now);
  }
  return true;
}

// The command's reads, recorded once for the floor, and what they gave: the
// graphics, the 64 levels and their pictures, for timing the drawing and the
// encoding alone.
struct Recorded {
  std::vector<off_t> reads;
  int fd = -1;
  RecordingFileIo io;
  RomImage rom{io};
  std::string error;
  Canvases canvases;
  std::vector<std::pair<LevelTileBuffer, LevelObjectBuffer>> levels;
  std::vector<Surface> pictures;
  Recorded() {
    if (!rom.OpenRomImage(Sample().path(), OpenMode::ReadOnly).ok()) {
      error = "cannot open the sample image";
      return;
    }
    LoadGameGraphics(rom, canvases);
    for (int level = 0; level < kLevelCount; ++level) {
      LevelTileBuffer tiles{};
      LevelObjectBuffer record{};
      LoadLevel(rom, level, tiles, record);
      levels.push_back({tiles, record});
      pictures.push_back(RenderLevelPicture(tiles, record, canvases.PicTiles, canvases.PicSprites, true));
    }
    reads = io.reads;
    fd = io.fd;
    const std::size_t expected = kTileGraphicsReads + kSpriteGraphicsReads + kLevelCount * kLevelReads;
    if (reads.size() != expected) error = "render --level all read an unexpected number of bytes";
  }
};

Recorded& Reads() {
  static Recorded recorded;
  return recorded;
}

// The whole command and its floor alternating in one loop, each timed on its
// own; counters give the floor, the ratio and where the time went.
void RenderAllLevelsPaired(benchmark::State& state) {
  Recorded& r = Reads();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  QTemporaryDir folder;
  RenderTimes total;
  Paired(
      state, [&] { return RenderAll(Sample().path(), folder.path(), FileIo::system(), total); },
      [&] { return ReplayReads(r.reads, r.fd); });
  const double n = static_cast<double>(state.iterations());
  state.counters["read_us"] = total.readUs / n;
  state.counters["draw_us"] = total.drawUs / n;
  state.counters["encode_us"] = total.encodeUs / n;
  state.counters["write_us"] = total.writeUs / n;
}

void RenderAllLevels(benchmark::State& state) {
  QTemporaryDir folder;
  for (auto _ : state) {
    RenderTimes t;
    if (!RenderAll(Sample().path(), folder.path(), FileIo::system(), t)) {
      state.SkipWithError("rendering failed");
      return;
    }
  }
}

void RenderAllLevelsFloor(benchmark::State& state) {
  Recorded& r = Reads();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ReplayReads(r.reads, r.fd));
}

// Drawing the 64 levels alone, and encoding the 64 pictures alone.
void DrawAllLevels(benchmark::State& state) {
  Recorded& r = Reads();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  for (auto _ : state) {
    for (const auto& [tiles, record] : r.levels) {
      benchmark::DoNotOptimize(
          RenderLevelPicture(tiles, record, r.canvases.PicTiles, r.canvases.PicSprites, true).bits());
    }
  }
}

void EncodeAllLevels(benchmark::State& state) {
  Recorded& r = Reads();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  for (auto _ : state) {
    for (const Surface& s : r.pictures) benchmark::DoNotOptimize(interop::EncodePng(s).size());
  }
}

constexpr int kRepetitions = 5;

BENCHMARK(RenderAllLevelsPaired)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RenderAllLevels)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RenderAllLevelsFloor)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DrawAllLevels)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeAllLevels)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace trinket::bench
