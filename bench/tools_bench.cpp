// The editing tools on a whole map, in the session as the editor runs them:
// a bucket fill that reaches every cell and a paste of a whole level's
// block, each one step of the history with every cell drawn again.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_support.h"
#include "session/editing_session.h"

namespace trinket::bench {

namespace {

constexpr int kRepetitions = 7;

// A session on the sample with level 1 drawn and its map made one tile, so
// a fill from any cell reaches them all.
std::unique_ptr<EditingSession> UniformLevel(std::uint8_t tile) {
  auto session = std::make_unique<EditingSession>();
  if (!session->openImage(Sample().path(), OpenMode::ReadOnly).ok()) return nullptr;
  session->reloadGraphics();
  if (!session->loadLevel(0)) return nullptr;
  session->renderLevel(true);
  session->chooseTile(tile);
  session->selectAll();
  session->deleteSelection();
  session->selectNone();
  return session;
}

void FillWholeMap(benchmark::State& state) {
  const std::unique_ptr<EditingSession> session = UniformLevel(1);
  if (!session) {
    state.SkipWithError("cannot open the sample");
    return;
  }
  std::uint8_t tile = 2;
  for (auto _ : state) {
    session->chooseTile(tile);
    if (session->fillAt(0, 0, false) != kLevelTileCount) {
      state.SkipWithError("the fill did not reach every cell");
      return;
    }
    tile = tile == 1 ? 2 : 1;
  }
}

void PasteWholeMap(benchmark::State& state) {
  const std::unique_ptr<EditingSession> session = UniformLevel(1);
  if (!session) {
    state.SkipWithError("cannot open the sample");
    return;
  }
  const CellBlock blocks[] = {{32, 15, std::vector<std::uint8_t>(kLevelTileCount, 2)},
                              {32, 15, std::vector<std::uint8_t>(kLevelTileCount, 1)}};
  int next = 0;
  for (auto _ : state) {
    if (session->pasteBlock(blocks[next], 0, 0).changed != kLevelTileCount) {
      state.SkipWithError("the paste did not change every cell");
      return;
    }
    next = 1 - next;
  }
}

}  // namespace

BENCHMARK(FillWholeMap)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(PasteWholeMap)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace trinket::bench
