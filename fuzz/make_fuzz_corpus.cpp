// make_fuzz_corpus <folder>: writes the seed corpus of the fuzz targets into
// <folder>/strips and <folder>/level. The seeds are sample images (several
// seeds), images cut short inside each region of the layout, an empty file,
// one longer than an image, and images with values the editor has no name
// for; the level seeds carry edit scripts that reach every operation.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "level_script.h"
#include "rom/rom_layout.h"
#include "sample_image.h"

namespace trinket::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes Sample(std::uint32_t seed) { return sample::MakeSampleImage(sample::SampleOptions{seed}); }

Bytes Cut(Bytes image, std::size_t size) {
  image.resize(std::min(size, image.size()));
  return image;
}

// Every level's record given the same orientation, tune, item types and
// positions: bytes with no item in the lists, types beyond the selector,
// objects outside any map.
Bytes Hostile(std::uint8_t orientation, std::uint8_t tune, std::uint8_t itemType,
              std::uint8_t position) {
  Bytes image = Sample(sample::kDefaultSeed);
  for (int level = 0; level < kLevelCount; ++level) {
    const RomOffset r = ObjectRecordOffset(level);
    image[r] = orientation;
    image[r + 1] = tune;
    for (int o = 2; o < kLevelObjectBytes; ++o) image[r + o] = position;
    for (int item = 0; item < 4; ++item) image[r + 36 + 4 * item] = itemType;
  }
  return image;
}

// Every sprite record with the size byte `size`, as far as the records fit.
Bytes SpriteSizes(std::uint8_t size) {
  Bytes image = Sample(sample::kDefaultSeed);
  const int length = 1 + 2 * (size >> 4) * (size & 0x0F);
  RomOffset p = kSpriteTableOffset;
  for (int s = 0; s < kSpriteCount && p < image.size(); ++s) {
    image[p] = size;
    p += static_cast<RomOffset>(length);
  }
  return image;
}

class Seeds {
 public:
  explicit Seeds(fs::path folder) : folder_(std::move(folder)) { fs::create_directories(folder_); }
  void add(const std::string& name, const Bytes& bytes) {
    std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (folder_ / name).string());
    ++count_;
  }
  int count() const { return count_; }

 private:
  fs::path folder_;
  int count_ = 0;
};

// A script that reaches every operation on `image`: painting, picking from
// the list and by a right press, placing, item type, orientation, tune,
// saving into its own slot and another, a failing save, a vertical level,
// the keys, the starting level, closing and opening again.
ScriptWriter EveryOperation(const Bytes& image) {
  const RomOffset record = ObjectRecordOffset(0);
  const int playerColumn = image.size() > record + 3 ? image[record + 2] : 0;
  const int playerRow = image.size() > record + 3 ? image[record + 3] : 0;
  ScriptWriter w;
  w.op(Op::PickTile, {PaletteCellByte(13), PaletteCellByte(3)})  // tile 0x3D
      .op(Op::Stroke, {CanvasCellByte(2), CanvasCellByte(2), 2, CanvasCellByte(3),
                       CanvasCellByte(2), CanvasCellByte(4), CanvasCellByte(3)})
      .op(Op::PickFromList, {8})
      .op(Op::Stroke, {CanvasCellByte(6), CanvasCellByte(5), 0})
      .op(Op::RightPress, {CanvasCellByte(playerColumn), CanvasCellByte(playerRow)})
      .op(Op::Stroke, {CanvasCellByte(9), CanvasCellByte(7), 0})
      .op(Op::ItemType, {17, 4})
      .op(Op::Orientation, {1})
      .op(Op::Tune, {2})
      .op(Op::Save, {0, 0})
      .op(Op::SelectLevel, {5, 0})
      .op(Op::Save, {0, 0})
      .op(Op::SelectLevel, {3, 1})  // a vertical level
      .op(Op::Stroke, {CanvasCellByte(15), CanvasCellByte(29), 1, CanvasCellByte(16),
                       CanvasCellByte(29)})
      .op(Op::Save, {200, 0})       // the 200th write fails
      .op(Op::ToggleSprites)
      .op(Op::MiddlePress, {CanvasCellByte(1), CanvasCellByte(1)})
      .op(Op::PageKey, {1})
      .op(Op::Reload)
      .op(Op::StartingLevel, {2, '1', '2'})
      .op(Op::CloseRom, {1})
      .op(Op::Load)
      .op(Op::Save, {0x12, 0x02});  // write 530, the last, fails
  return w;
}

ScriptWriter LoadAndSave(int level) {
  ScriptWriter w;
  w.op(Op::SelectLevel, {static_cast<std::uint8_t>(level), 1})
      .op(Op::ItemType, {19, 1})
      .op(Op::Save, {0, 0});
  return w;
}

}  // namespace
}  // namespace trinket::fuzz

int main(int argc, char** argv) {
  using namespace trinket;
  using namespace trinket::fuzz;
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_corpus <folder>\n";
    return 2;
  }
  try {
    const fs::path root = argv[1];
    const Bytes sample = Sample(sample::kDefaultSeed);

    // The decoder and the strips: the image is the whole input.
    Seeds strips(root / "strips");
    strips.add("sample", sample);
    strips.add("sample-seed-2", Sample(2));
    strips.add("empty", {});
    strips.add("header-only", Cut(sample, kHeaderSize));
    strips.add("cut-in-sprite-table", Cut(sample, kSpriteTableOffset + 300));
    strips.add("cut-in-metatile-table", Cut(sample, kMetatileTableOffset + 510));
    strips.add("cut-in-sprite-patterns", Cut(sample, kSpritePatternBase + 0x801));
    strips.add("cut-in-background-patterns", Cut(sample, kBackgroundPatternBase + 0x7FF));
    strips.add("one-byte-short", Cut(sample, kImageSize - 1));
    Bytes longer = sample;
    longer.resize(kImageSize + 4096, 0xA5);
    strips.add("longer", longer);
    strips.add("sprite-size-ff", SpriteSizes(0xFF));
    strips.add("sprite-size-16", SpriteSizes(0x16));
    strips.add("sprite-size-20", SpriteSizes(0x20));

    // The level path: script, then image.
    Seeds level(root / "level");
    level.add("every-operation", EveryOperation(sample).input(sample));
    const Bytes seed3 = Sample(3);
    level.add("every-operation-seed-3", EveryOperation(seed3).input(seed3));
    level.add("hostile-values", LoadAndSave(9).input(Hostile(7, 200, 200, 255)));
    level.add("hostile-orientation-2", EveryOperation(sample).input(Hostile(2, 3, 10, 31)));
    level.add("cut-before-second-run", LoadAndSave(40).input(Cut(sample, kTileMapGapEnd)));
    level.add("cut-in-object-table", LoadAndSave(20).input(Cut(sample, ObjectRecordOffset(20) + 25)));
    level.add("cut-in-first-run", LoadAndSave(2).input(Cut(sample, TileMapOffset(2) + 100)));
    level.add("empty-image", EveryOperation({}).input({}));
    level.add("longer", LoadAndSave(63).input(longer));

    std::cout << strips.count() << " strips seeds, " << level.count() << " level seeds in "
              << root.string() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "make_fuzz_corpus: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
