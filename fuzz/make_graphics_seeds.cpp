// make_graphics_seeds <folder>: writes the seed corpus of the graphics target
// into <folder>/graphics: the files exported from the sample image, alone and
// together, the map in both formats, a few pixels and bits edited, and the
// same for the image whose sprite records run into the metatile table.
#include <QJsonDocument>
#include <filesystem>
#include <iostream>

#include "graphics/game_graphics.h"
#include "graphics_input.h"
#include "interop/project/graphics_files.h"
#include "memory_file.h"
#include "sample_image.h"
#include "seed_folder.h"

int main(int argc, char** argv) {
  using namespace trinket;
  using namespace trinket::fuzz;
  if (argc != 2) {
    std::cerr << "usage: make_graphics_seeds FOLDER\n";
    return 2;
  }
  SeedFolder seeds(std::filesystem::path(argv[1]) / "graphics");
  for (const bool runaway : {false, true}) {
    const std::vector<std::uint8_t> bytes = runaway ? RunawaySpritesImage() : sample::MakeSampleImage();
    MemoryFile file(bytes);
    RomImage rom(file);
    if (rom.OpenRomImage(kMemoryFilePath) != OpenResult::Opened) return 1;
    GameGraphics g = ReadGameGraphics(rom);
    const QByteArray patterns = interop::WritePatternsPng(g.patterns);
    const QByteArray map = interop::WriteMapTilesTmx(g.metatiles);
    // Compact JSON: the reader takes any layout, and short inputs fuzz faster.
    const QByteArray sprites =
        QJsonDocument::fromJson(interop::WriteSpritesJson(g.sprites)).toJson(QJsonDocument::Compact);
    g.patterns[3][5] ^= 0x81;
    g.metatiles[17][2] ^= 0x40;
    g.sprites[4].pairs[0].attributes ^= 0x40;
    const QByteArray editedPatterns = interop::WritePatternsPng(g.patterns);
    const QByteArray editedMap = interop::WriteMapTilesTmx(g.metatiles);
    const QByteArray editedSprites =
        QJsonDocument::fromJson(interop::WriteSpritesJson(g.sprites)).toJson(QJsonDocument::Compact);
    const char flags = runaway ? 2 : 0;
    const std::string stem = runaway ? "runaway-" : "sample-";
    seeds.add(stem + "patterns", JoinGraphicsInput(flags, patterns, {}, {}));
    seeds.add(stem + "map", JoinGraphicsInput(flags, {}, map, {}));
    seeds.add(stem + "sprites", JoinGraphicsInput(flags, {}, {}, sprites));
    seeds.add(stem + "all", JoinGraphicsInput(flags, patterns, map, sprites));
    seeds.add(stem + "edited", JoinGraphicsInput(flags, editedPatterns, editedMap, editedSprites));
    seeds.add(stem + "map-as-json", JoinGraphicsInput(static_cast<char>(flags | 1), {}, editedMap, {}));
  }
  std::cout << seeds.count() << " seeds in " << argv[1] << "/graphics\n";
  return 0;
}
