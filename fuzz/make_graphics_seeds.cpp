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
#include "support/png_bytes.h"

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
    if (!rom.OpenRomImage(kMemoryFilePath).ok()) return 1;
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
  // Sheets built byte by byte, in the forms the PNG reader must unpack
  // exactly or refuse: 2-bit and interlaced, 16-bit RGB, a palette shorter
  // than the indices, and zeros going on past the picture.
  using test::PngPicture;
  auto sheet = [](int colourType, int depth, bool interlaced) {
    PngPicture p;
    p.width = 128;
    p.height = 256;
    p.colourType = colourType;
    p.depth = depth;
    p.channels = test::PngChannels(colourType);
    p.interlaced = interlaced;
    static const int kGreys[] = {0x00, 0x66, 0xAA, 0xFF};
    for (std::uint32_t i = 0; i < 128 * 256; ++i) {
      const int value = static_cast<int>((i / 8 + i / 1024) % 4);
      for (int c = 0; c < p.channels; ++c) p.samples.push_back(colourType == 3 ? value : kGreys[value] * 257);
    }
    return p;
  };
  const std::string greys = test::PngChunk("PLTE", test::PlteData({0x000000, 0x666666, 0xAAAAAA, 0xFFFFFF}));
  auto png = [](const test::PngBytes& b) { return QByteArray(b.data(), static_cast<qsizetype>(b.size())); };
  const PngPicture twoBit = sheet(3, 2, true);
  seeds.add("png-2-bit-interlaced", JoinGraphicsInput(0, png(test::PngFile(twoBit, greys, test::Deflated(test::PngScanlines(twoBit, 1)))), {}, {}));
  const PngPicture rgb16 = sheet(2, 16, false);
  seeds.add("png-rgb-16-bit", JoinGraphicsInput(0, png(test::PngFile(rgb16, "", test::Deflated(test::PngScanlines(rgb16, 4)))), {}, {}));
  const PngPicture indexed = sheet(3, 8, false);
  seeds.add("png-short-palette",
            JoinGraphicsInput(0, png(test::PngFile(indexed, test::PngChunk("PLTE", test::PlteData({0, 0x666666})),
                                                   test::Deflated(test::PngScanlines(indexed)))), {}, {}));
  seeds.add("png-zeros-past-the-picture",
            JoinGraphicsInput(0, png(test::PngFile(indexed, greys, test::StreamWithZerosAfter(test::PngScanlines(indexed), 64))), {}, {}));
  std::cout << seeds.count() << " seeds in " << argv[1] << "/graphics\n";
  return 0;
}
