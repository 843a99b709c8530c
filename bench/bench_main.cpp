// main() of the benchmarks: one application on the offscreen platform (no
// display) for the whole run, and the console report with the goal lines.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "goal_reporter.h"

namespace trinket::bench {
int TiledHostileMapCount();
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  constexpr double kRomLoadedLimit = 1.05;
  constexpr double kPaintCellLimitNs = 10'000;
  // A fill or a paste of the whole map within a millisecond, as a stroke.
  constexpr double kWholeMapToolLimitNs = 1'000'000;
  // An edit reaches the running game within 300 ms.
  constexpr double kLiveUpdateLimitNs = 300e6;
  // Every hostile map, and every map at the import's limits, is answered
  // within 2 s.
  std::vector<trinket::bench::TimeGoal> times{{"PaintCell", kPaintCellLimitNs},
                                              {"LiveUpdateDelay", kLiveUpdateLimitNs},
                                              {"RenderSprites", std::nullopt},
                                              {"DrawAllLevels", std::nullopt},
                                              {"EncodeAllLevels", std::nullopt},
                                              {"FillWholeMap", kWholeMapToolLimitNs},
                                              {"PasteWholeMap", kWholeMapToolLimitNs}};
  for (int i = 0; i < trinket::bench::TiledHostileMapCount(); ++i) {
    times.push_back({"TiledHostileMap/" + std::to_string(i), 2e9});
  }
  // The same for the worst images and patches trinket-cli's limits let
  // through, run as the program.
  for (const char* worst : {"DiffLargestAlike", "DiffLargestEveryOtherByte", "DiffLargestEveryOtherByteJson",
                            "PatchInfoLargestBps", "PatchInfoLargestBpsJson", "PatchInfoLargestIps",
                            "TreeWorldFlood", "GraphicsPatternsBomb"}) {
    times.push_back({std::string("Worst/") + worst, 2e9});
  }
  // The worst trees within the limits, run as the program.
  for (const char* worst : {"SharedBigTilesetImportDryRun", "SharedBigTilesetBuild", "SharedBigTilesetExportOver",
                            "LinkedBigMapImportDryRun"}) {
    times.push_back({std::string("WorstTree/") + worst, 2e9});
  }
  // trinket-cli as a program against its peer, its floor or its earlier
  // build, in one loop (bench/process_bench.cpp).
  std::vector<trinket::bench::RatioGoal> ratios{
      {"RenderLevel5", "tmxrasterizer", "AgainstTmxrasterizer/RenderLevel5", 0.7},
      {"RenderAllLevels", "tmxrasterizer", "AgainstTmxrasterizer/RenderAllLevels", 0.2},
      {"Info", "Version", "AgainstVersion/Info", 1.3},
      {"Check", "Version", "AgainstVersion/Check", 1.3},
      {"Find", "Version", "AgainstVersion/Find", 1.3},
      {"Diff", "Version", "AgainstVersion/Diff", 1.3},
      {"ExportAllNewFolder", "Baseline", "AgainstBaseline/ExportAllNewFolder", 0.6},
      {"ImportTreeNoChange", "Baseline", "AgainstBaseline/ImportTreeNoChange", 0.6},
      {"BuildTree", "Baseline", "AgainstBaseline/BuildTree", 0.6}};
  trinket::bench::GoalReporter reporter(
      {{"RomLoaded", "RomLoadedFloor", "RomLoadedPaired", kRomLoadedLimit},
       {"LoadTileGraphics", "TileGraphicsFloor", "TileGraphicsPaired", std::nullopt},
       {"LoadSpriteGraphics", "SpriteGraphicsFloor", "SpriteGraphicsPaired", std::nullopt},
       {"SaveLevel", "SaveLevelFloor", "SaveLevelPaired", std::nullopt},
       {"RenderAllLevels", "RenderAllLevelsFloor", "RenderAllLevelsPaired", std::nullopt},
       {"TiledExport", "TiledExportFloor", "TiledExportPaired", std::nullopt},
       {"TiledImport", "TiledImportFloor", "TiledImportPaired", std::nullopt}},
      times, {"LevelLoadAndRender"});
  reporter.addRatios(ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  trinket::bench::ReleaseEditors();
  benchmark::Shutdown();
  return 0;
}
