// The graphics files at their worst within their bounds: what `trinket-cli
// graphics import` does between reading the folder and writing the image,
// for an image of random bytes whose sprite records are all 15 x 15 cells
// (the longest sprites.json there can be).
//
// - GraphicsReadPatterns: patterns.png decoded and its 512 patterns encoded.
// - GraphicsReadMapTiles: map-tiles.tmx parsed and its 1,024 cells checked.
// - GraphicsReadSprites: sprites.json of 90 records of 225 pairs checked.
// - GraphicsPlan: every byte the three tables stand for compared, none to write.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <unistd.h>

#include "graphics/game_graphics.h"
#include "interop/project/graphics_files.h"

namespace trinket::bench {

namespace {

struct GraphicsSetup {
  GameGraphics graphics;
  QByteArray patterns;
  QByteArray map;
  QByteArray sprites;

  GraphicsSetup() {
    // An image of random bytes whose every sprite record is 0xFF, read as
    // the command reads it, so that the three tables agree where they meet.
    std::vector<std::uint8_t> bytes(kImageSize);
    std::uint32_t x = 0x2545F491u;
    for (auto& byte : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      byte = static_cast<std::uint8_t>(x >> 24);
    }
    for (std::size_t p = kSpriteTableOffset; p < bytes.size(); p += 451) bytes[p] = 0xFF;
    char path[] = "/tmp/trinket-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
    RomImage rom;
    if (!rom.OpenRomImage(path, OpenMode::ReadOnly).ok()) std::abort();
    graphics = ReadGameGraphics(rom);
    rom.CloseRomImage();
    ::unlink(path);
    patterns = interop::WritePatternsPng(graphics.patterns);
    map = interop::WriteMapTilesTmx(graphics.metatiles);
    sprites = interop::WriteSpritesJson(graphics.sprites);
  }
};

const GraphicsSetup& Setup() {
  static const GraphicsSetup setup;
  return setup;
}

void GraphicsReadPatterns(benchmark::State& state) {
  const GraphicsSetup& s = Setup();
  for (auto _ : state) {
    const Result<PatternSheet> read = interop::ReadPatternsPng(s.patterns, "patterns.png");
    if (!read) state.SkipWithError(read.error().message().c_str());
    benchmark::DoNotOptimize(read);
  }
}

void GraphicsReadMapTiles(benchmark::State& state) {
  const GraphicsSetup& s = Setup();
  for (auto _ : state) {
    const Result<MetatileTable> read = interop::ReadMapTiles(s.map, "map-tiles.tmx", nullptr);
    if (!read) state.SkipWithError(read.error().message().c_str());
    benchmark::DoNotOptimize(read);
  }
}

void GraphicsReadSprites(benchmark::State& state) {
  const GraphicsSetup& s = Setup();
  for (auto _ : state) {
    const Result<SpriteTable> read = interop::ReadSpritesJson(s.sprites, "sprites.json", s.graphics.sprites);
    if (!read) state.SkipWithError(read.error().message().c_str());
    benchmark::DoNotOptimize(read);
  }
  state.counters["bytes"] = static_cast<double>(s.sprites.size());
}

void GraphicsPlan(benchmark::State& state) {
  const GraphicsSetup& s = Setup();
  const GraphicsEdit edit{s.graphics.patterns, s.graphics.metatiles, s.graphics.sprites};
  for (auto _ : state) {
    const Result<trinket::GraphicsPlan> plan = PlanGraphicsWrites(s.graphics, edit, kImageSize);
    if (!plan || !plan.value().writes.empty()) state.SkipWithError("the plan is not empty");
    benchmark::DoNotOptimize(plan);
  }
}

}  // namespace

BENCHMARK(GraphicsReadPatterns)->Unit(benchmark::kMillisecond);
BENCHMARK(GraphicsReadMapTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(GraphicsReadSprites)->Unit(benchmark::kMillisecond);
BENCHMARK(GraphicsPlan)->Unit(benchmark::kMillisecond);

}  // namespace trinket::bench
