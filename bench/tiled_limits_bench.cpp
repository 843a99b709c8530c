// The import of hostile Tiled maps, and of maps at its limits: every one is
// answered (refused, or imported) in under 2 s, with under 256 MB resident.
//
// TiledHostileMap/N runs case N in process for the time; once per case it
// also runs in a child process of its own, whose peak resident memory
// (wait4's ru_maxrss, which includes what the child shares with this
// process at the fork) is the "peak_MiB" counter. A case over 256 MiB is
// reported as an error. The label names the case and says whether the map
// was refused or imported.
#include <benchmark/benchmark.h>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "interop/tiled/tiled_flood_maps.h"
#include "interop/tiled/tiled_import.h"
#include "interop/tiled/tiled_map.h"
#include "sample_image.h"
#include "rom/level_records.h"
#include "rom/rom_layout.h"

namespace trinket::bench {

namespace {

constexpr double kPeakLimitMiB = 256;

struct HostileCase {
  QByteArray map;
  QString mapName;
  interop::FileLoader loader;
};

// A case is made only while it runs: each holds up to 16 MiB.
struct CaseMaker {
  std::string name;
  std::function<HostileCase()> make;
};

QByteArray LevelMap(interop::TiledFormat format) {
  const std::vector<std::uint8_t> image = sample::MakeSampleImage();
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  for (int i = 0; i < kLevelTileCount; ++i) tiles[static_cast<std::size_t>(i)] = image[TileMapOffset(0) + i];
  for (int i = 0; i < kLevelObjectBytes; ++i) objects[static_cast<std::size_t>(i)] = image[ObjectRecordOffset(0) + i];
  return interop::WriteTiledMap(tiles, objects, format, interop::LayerEncoding::Csv,
                                interop::TilesetImageNamesFor("level.tmx"));
}

// The level's map with `extra` inserted before the last `before`.
QByteArray WithExtra(QByteArray map, const QByteArray& extra, const QByteArray& before) {
  return map.insert(map.lastIndexOf(before), extra);
}

QByteArray Notes() {
  QByteArray notes;
  for (int layer = 0; layer < 1000; ++layer) {
    notes += "<objectgroup name=\"notes\">";
    for (int o = 0; o < 8; ++o) {
      notes += "<object id=\"" + QByteArray::number(100 + 8 * layer + o) +
               "\" x=\"1\" y=\"2\"><properties><property name=\"p\" value=\"v\"/></properties></object>";
    }
    notes += "</objectgroup>\n";
  }
  return notes;
}

std::vector<CaseMaker> MakeCases() {
  std::vector<CaseMaker> cases;
  for (const test::FloodCase& c : test::FloodCases()) {
    cases.push_back({c.name, [map = c.map] {
                       const QByteArray bytes = map();
                       return HostileCase{bytes, bytes.startsWith('{') ? "flood.tmj" : "flood.tmx", {}};
                     }});
  }
  cases.push_back({"a 3 MiB tileset through 8 names", [] {
                     return HostileCase{test::ManyNamesMap(8), "links.tmx",
                                        test::ManyNamesLoader(test::BigTileset(qsizetype{3} << 20))};
                   }});
  // At the limits, and imported.
  cases.push_back({"255 tilesets of 60 KB", [] {
                     return HostileCase{test::ManyNamesMap(255), "links.tmx",
                                        test::ManyNamesLoader(test::BigTileset(60'000))};
                   }});
  cases.push_back({"1000 layers, 8000 objects and properties", [] {
                     return HostileCase{WithExtra(LevelMap(interop::TiledFormat::Xml), Notes(), "</map>"), "level.tmx", {}};
                   }});
  cases.push_back({"16 MiB of elements passed over", [] {
                     return HostileCase{
                         WithExtra(LevelMap(interop::TiledFormat::Xml),
                                   test::Flood("<editorsettings>", "<note a=\"b\"/>", "</editorsettings>",
                                               test::kFloodBytes - 20'000),
                                   "</map>"),
                         "level.tmx", {}};
                   }});
  cases.push_back({"a million JSON values passed over", [] {
                     return HostileCase{WithExtra(LevelMap(interop::TiledFormat::Json),
                                                  test::Flood("\"extra\": [", "0,", "0],\n", 2 * 1'000'000), "\"height\""),
                                        "level.tmj", {}};
                   }});
  cases.push_back({"a million cells of XML", [] {
                     return HostileCase{
                         test::Flood(test::MapHead() + "<layer name=\"map\" width=\"32\" height=\"15\"><data>",
                                     "<tile gid=\"1\"/>", "</data></layer></map>\n", 1'000'000 * 15),
                         "cells.tmx", {}};
                   }});
  return cases;
}

const std::vector<CaseMaker>& Cases() {
  static const std::vector<CaseMaker> cases = MakeCases();
  return cases;
}

bool ImportOnce(const HostileCase& c) {
  const Result<interop::ImportedLevel> r = interop::ImportTiledMap(c.map, c.mapName, LevelObjectBuffer{}, c.loader);
  benchmark::DoNotOptimize(r.ok() ? std::size_t{0} : r.error().message().size());
  return r.ok();
}

// The case's peak resident memory in a child of its own, in MiB; negative
// when the child failed.
double PeakMiB(const HostileCase& c) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ImportOnce(c);
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void TiledHostileMap(benchmark::State& state) {
  const CaseMaker& maker = Cases().at(static_cast<std::size_t>(state.range(0)));
  const HostileCase c = maker.make();
  bool ok = false;
  for (auto _ : state) ok = ImportOnce(c);
  const double peak = PeakMiB(c);
  state.SetLabel(maker.name + (ok ? ": imported" : ": refused"));
  state.counters["peak_MiB"] = peak;
  state.counters["map_MiB"] = static_cast<double>(c.map.size()) / (1 << 20);
  if (peak < 0) {
    state.SkipWithError("the import in a child process failed");
  } else if (peak >= kPeakLimitMiB) {
    state.SkipWithError("over 256 MiB resident");
  }
}

}  // namespace

int TiledHostileMapCount() { return static_cast<int>(Cases().size()); }

BENCHMARK(TiledHostileMap)
    ->Apply([](benchmark::internal::Benchmark* b) { b->DenseRange(0, TiledHostileMapCount() - 1); })
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace trinket::bench
