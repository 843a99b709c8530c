// main() of the benchmarks: one application on the offscreen platform (no
// display) for the whole run, and the console report with the goal lines.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "goal_reporter.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  constexpr double kRomLoadedLimit = 1.05;
  constexpr double kPaintCellLimitNs = 10'000;
  constexpr double kWorstInputLimitNs = 2e9;
  trinket::bench::GoalReporter reporter(
      {{"RomLoaded", "RomLoadedFloor", "RomLoadedPaired", kRomLoadedLimit},
       {"LoadTileGraphics", "TileGraphicsFloor", "TileGraphicsPaired", std::nullopt},
       {"LoadSpriteGraphics", "SpriteGraphicsFloor", "SpriteGraphicsPaired", std::nullopt},
       {"SaveLevel", "SaveLevelFloor", "SaveLevelPaired", std::nullopt},
       {"RenderAllLevels", "RenderAllLevelsFloor", "RenderAllLevelsPaired", std::nullopt},
       {"TiledExport", "TiledExportFloor", "TiledExportPaired", std::nullopt},
       {"TiledImport", "TiledImportFloor", "TiledImportPaired", std::nullopt}},
      {{"PaintCell", kPaintCellLimitNs},
       {"RenderSprites", std::nullopt},
       {"DrawAllLevels", std::nullopt},
       {"EncodeAllLevels", std::nullopt},
       {"Worst/DiffLargestAlike", kWorstInputLimitNs},
       {"Worst/DiffLargestEveryOtherByte", kWorstInputLimitNs},
       {"Worst/DiffLargestEveryOtherByteJson", kWorstInputLimitNs},
       {"Worst/PatchInfoLargestBps", kWorstInputLimitNs},
       {"Worst/PatchInfoLargestBpsJson", kWorstInputLimitNs},
       {"Worst/PatchInfoLargestIps", kWorstInputLimitNs}},
      {"LevelLoadAndRender"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  trinket::bench::ReleaseEditors();
  benchmark::Shutdown();
  return 0;
}
