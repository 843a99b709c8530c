// Export and import of one level as a Tiled map, each beside the floor of
// its one-byte reads and writes: what `trinket-cli export` and `import` do
// between reading their arguments and writing their files.
//
// - TiledExport: level 1 of the sample image and the image's graphics read
//   (27,748 one-byte reads), the three tileset pictures encoded as PNG and
//   the TMX map written, to memory.
// - TiledImport: level 1's 530 bytes read, its exported TMX map (CSV) read
//   and checked, and the level saved with its 530 one-byte writes (the
//   same bytes, so the file keeps them) and the sync that ends a save. TiledImportJson does the same with
//   the JSON map, its cells in base64 compressed with Zstandard.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench_support.h"
#include "graphics/graphics_strips.h"
#include "interop/tiled/tiled_import.h"
#include "interop/tiled/tiled_map.h"
#include "rom/level_records.h"

namespace trinket::bench {

namespace {

constexpr int kRepetitions = 7;
constexpr int kLevel = 0;

struct TiledSetup {
  // A sample file of its own: the editor's benchmarks keep the writer's lock
  // on theirs between runs, and an import saves.
  SampleFile sample;
  RomImage rom;  // the measured image, through the system's own file access
  RecordingFileIo recording;
  RomImage recorder{recording};  // the same file, its reads and writes noted, closed again
  FloorFile floor{sample.path()};
  std::vector<off_t> exportReads;
  std::vector<off_t> levelReads;
  std::vector<RecordingFileIo::Write> saveWrites;
  QByteArray tmx;
  QByteArray json;
  std::string error;

  TiledSetup() {
    if (!recorder.OpenRomImage(sample.path()).ok()) {
      error = "cannot open " + sample.path();
      return;
    }
    LevelTileBuffer tiles{};
    LevelObjectBuffer objects{};
    LoadLevel(recorder, kLevel, tiles, objects);
    Canvases canvases;
    LoadGameGraphics(recorder, canvases);
    exportReads = recording.reads;
    recording.reads.clear();
    LoadLevel(recorder, kLevel, tiles, objects);
    levelReads = recording.reads;
    if (!SaveLevel(recorder, kLevel, std::nullopt, std::nullopt, tiles, objects)) {
      error = "cannot write " + sample.path();
      return;
    }
    saveWrites = recording.writes;
    // The measured image takes the writer's lock, which the recorder held.
    recorder.CloseRomImage();
    if (!rom.OpenRomImage(sample.path()).ok() || rom.isReadOnly() || floor.fd() < 0) {
      error = "cannot open " + sample.path() + " for writing";
      return;
    }
    const interop::TilesetImageNames names = interop::TilesetImageNamesFor("level.tmx");
    tmx = interop::WriteTiledMap(tiles, objects, interop::TiledFormat::Xml, interop::LayerEncoding::Csv, names);
    json = interop::WriteTiledMap(tiles, objects, interop::TiledFormat::Json, interop::LayerEncoding::Base64Zstd, names);
    if (exportReads.size() != static_cast<std::size_t>(kOpenReads) || levelReads.size() != kLevelReads ||
        saveWrites.size() != kLevelReads) {
      error = "the reads and writes are not the ones the floors stand for";
    }
  }
  int floorFd() const { return floor.fd(); }
};

TiledSetup* Setup(benchmark::State& state) {
  static TiledSetup setup;
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return nullptr;
  }
  return &setup;
}

// What export does with the image open.
bool ExportOnce(TiledSetup& s) {
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  LoadLevel(s.rom, kLevel, tiles, objects);
  Canvases canvases;
  LoadGameGraphics(s.rom, canvases);
  const interop::TilesetPictures pictures = interop::DrawTilesetPictures(canvases.PicTiles, canvases.PicSprites);
  const QByteArray map = interop::WriteTiledMap(tiles, objects, interop::TiledFormat::Xml, interop::LayerEncoding::Csv,
                                                interop::TilesetImageNamesFor("level.tmx"));
  benchmark::DoNotOptimize(map.data());
  return !pictures.tiles.isEmpty() && !map.isEmpty();
}

// What import does with the image open and the map read.
bool ImportOnce(TiledSetup& s, const QByteArray& map, const char* name) {
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  LoadLevel(s.rom, kLevel, tiles, objects);
  Result<interop::ImportedLevel> r = interop::ImportTiledMap(map, QString::fromLatin1(name), objects, {});
  if (!r) return false;
  return SaveLevel(s.rom, kLevel, std::nullopt, std::nullopt, r.value().tiles, r.value().objects).ok;
}

// The level's reads, the save's writes and the sync that ends a save.
unsigned ReadWriteFloor(const TiledSetup& s) {
  unsigned sum = ReplayReads(s.levelReads, s.floorFd());
  for (const RecordingFileIo::Write& w : s.saveWrites) {
    if (::pwrite(s.floorFd(), &w.value, 1, w.offset) == 1) ++sum;
  }
  if (::fdatasync(s.floorFd()) == 0) ++sum;
  return sum;
}

void TiledExport(benchmark::State& state) {
  TiledSetup* s = Setup(state);
  if (s == nullptr) return;
  for (auto _ : state) {
    if (!ExportOnce(*s)) {
      state.SkipWithError("the export failed");
      break;
    }
  }
  state.counters["reads"] = static_cast<double>(s->exportReads.size());
}

void TiledExportFloor(benchmark::State& state) {
  TiledSetup* s = Setup(state);
  if (s == nullptr) return;
  for (auto _ : state) benchmark::DoNotOptimize(ReplayReads(s->exportReads, s->floorFd()));
  state.counters["reads"] = static_cast<double>(s->exportReads.size());
}

void TiledExportPaired(benchmark::State& state) {
  TiledSetup* s = Setup(state);
  if (s == nullptr) return;
  Paired(state, [s] { return ExportOnce(*s); }, [s] { return ReplayReads(s->exportReads, s->floorFd()); });
}

void TiledImport(benchmark::State& state) {
  TiledSetup* s = Setup(state);
  if (s == nullptr) return;
  for (auto _ : state) {
    if (!ImportOnce(*s, s->tmx, "level.tmx")) {
      state.SkipWithError("the import failed");
      break;
    }
  }
  state.counters["reads"] = kLevelReads;
  state.counters["writes"] = kLevelReads;
}

void TiledImportFloor(benchmark::State& state) {
  TiledSetup* s = Setup(state);
  if (s == nullptr) return;
  for (auto _ : state) benchmark::DoNotOptimize(ReadWriteFloor(*s));
  state.counters["reads"] = kLevelReads;
  state.counters["writes"] = kLevelReads;
}

void TiledImportPaired(benchmark::State& state) {
  TiledSetup* s = Setup(state);
  if (s == nullptr) return;
  Paired(state, [s] { return ImportOnce(*s, s->tmx, "level.tmx"); }, [s] { return ReadWriteFloor(*s); });
}

void TiledImportJsonPaired(benchmark::State& state) {
  TiledSetup* s = Setup(state);
  if (s == nullptr) return;
  Paired(state, [s] { return ImportOnce(*s, s->json, "level.tmj"); }, [s] { return ReadWriteFloor(*s); });
}

#define TRINKET_TILED_REPEATED(fn) \
  BENCHMARK(fn)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)

TRINKET_TILED_REPEATED(TiledExport)->Unit(benchmark::kMillisecond);
TRINKET_TILED_REPEATED(TiledExportFloor)->Unit(benchmark::kMillisecond);
TRINKET_TILED_REPEATED(TiledExportPaired)->UseManualTime()->Unit(benchmark::kMillisecond);
TRINKET_TILED_REPEATED(TiledImport)->Unit(benchmark::kMicrosecond);
TRINKET_TILED_REPEATED(TiledImportFloor)->Unit(benchmark::kMicrosecond);
TRINKET_TILED_REPEATED(TiledImportPaired)->UseManualTime()->Unit(benchmark::kMicrosecond);
TRINKET_TILED_REPEATED(TiledImportJsonPaired)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace trinket::bench
