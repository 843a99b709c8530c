// make_fuzz_corpus <folder>: writes the seed corpus of the fuzz targets into
// <folder>/strips, <folder>/level and <folder>/level_model (the two level
// targets read the same inputs). Every seed describes its image as a base
// with changes (image_input.h): the sample images, images cut short inside
// each region of the layout, an empty file, one longer than an image, images
// with values the editor has no name for, every sprite record with one size
// byte; the level seeds carry edit scripts that reach every operation.
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "image_input.h"
#include "level_script.h"
#include "seed_folder.h"
#include "rom/rom_layout.h"

namespace trinket::fuzz {
namespace {

namespace fs = std::filesystem;

const Bytes& Sample() { return BaseImage(0); }

// The sample cut to `size` bytes.
ImageWriter Cut(std::size_t size) { return ImageWriter(0).size(size); }

// Any image, as changes to the sample.
ImageWriter Image(const Bytes& image) { return ImageWriter(0).differences(image); }

// Every level's record given the same orientation, tune, item types and
// positions: bytes with no item in the lists, types beyond the selector,
// objects outside any map.
Bytes Hostile(std::uint8_t orientation, std::uint8_t tune, std::uint8_t itemType,
              std::uint8_t position) {
  Bytes image = Sample();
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
  Bytes image = Sample();
  const int length = 1 + 2 * (size >> 4) * (size & 0x0F);
  RomOffset p = kSpriteTableOffset;
  for (int s = 0; s < kSpriteCount && p < image.size(); ++s) {
    image[p] = size;
    p += static_cast<RomOffset>(length);
  }
  return image;
}

// Every sprite record's attribute bytes set to `attribute` (drawn mirrored,
// or not at all), as far as the records fit.
Bytes SpriteAttributes(std::uint8_t attribute) {
  Bytes image = Sample();
  RomOffset p = kSpriteTableOffset;
  for (int s = 0; s < kSpriteCount && p < image.size(); ++s) {
    const int size = image[p];
    const int pairs = (size >> 4) * (size & 0x0F);
    for (int j = 0; j < pairs && p + 2 + 2 * j < image.size(); ++j) image[p + 2 + 2 * j] = attribute;
    p += static_cast<RomOffset>(1 + 2 * pairs);
  }
  return image;
}

// The edits of a script: painting, picking from the list and by a right
// press, placing, an item type, orientation and tune, saving into the
// level's own slot and (with automatic loading off) into another, a failing
// save, "Show Sprites", the middle button, reloading the graphics, the
// starting level. `image` gives the player's cell for the right press.
ScriptWriter& Edits(ScriptWriter& w, const Bytes& image) {
  const RomOffset record = ObjectRecordOffset(0);
  const int playerColumn = image.size() > record + 3 ? image[record + 2] : 0;
  const int playerRow = image.size() > record + 3 ? image[record + 3] : 0;
  w.op(Op::PickTile, {PaletteCellByte(13), PaletteCellByte(3)})  // tile 0x3D
      .op(Op::Stroke, {CanvasCellByte(2), CanvasCellByte(2), 2, CanvasCellByte(3), CanvasCellByte(2),
                       CanvasCellByte(4), CanvasCellByte(3)})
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
      .op(Op::ToggleSprites)
      .op(Op::Stroke, {CanvasCellByte(15), CanvasCellByte(12), 1, CanvasCellByte(16), CanvasCellByte(12)})
      .op(Op::MiddlePress, {CanvasCellByte(1), CanvasCellByte(1)})
      .op(Op::Reload)
      .op(Op::StartingLevel, {2, '1', '2'})
      .op(Op::Save, {200, 0});  // the 200th write fails
  return w;
}

// A script that reaches every operation: the edits on the level the image
// opens with, then one way of loading another (a script loads at most
// kMaxLevelChanges more), then a save whose last write fails.
ScriptWriter EveryOperation(const Bytes& image, Op change) {
  ScriptWriter w;
  Edits(w, image);
  switch (change) {
    case Op::SelectLevel:
      w.op(Op::SelectLevel, {3, 1})  // a vertical level
          .op(Op::Stroke, {CanvasCellByte(15), CanvasCellByte(29), 1, CanvasCellByte(16), CanvasCellByte(29)});
      break;
    case Op::CloseRom:
      w.op(Op::CloseRom, {1});
      break;
    case Op::PageKey:
      w.op(Op::PageKey, {1});
      break;
    default:
      w.op(Op::CloseRom, {0}).op(Op::Stroke, {CanvasCellByte(3), CanvasCellByte(3), 0}).op(Op::Load);
      break;
  }
  w.op(Op::Save, {0x12, 0x02});  // write 530, the last, fails
  return w;
}

// The edits, then undo and redo over them: three undone (the item type,
// a placement and the player's pick and placement), one redone, a stroke
// that drops what could be redone, a redo with nothing to redo, and a save
// of what is left.
ScriptWriter UndoRedo(const Bytes& image) {
  ScriptWriter w;
  Edits(w, image);
  w.op(Op::Undo)
      .op(Op::Undo)
      .op(Op::Undo)
      .op(Op::Redo)
      .op(Op::Stroke, {CanvasCellByte(5), CanvasCellByte(4), 1, CanvasCellByte(6), CanvasCellByte(4)})
      .op(Op::Redo)
      .op(Op::Undo)
      .op(Op::Save, {0, 0});
  return w;
}

// The editing tools: a selection copied and pasted, clipped at the map's
// edge; a cut; a fill of a region and one of every cell of a tile inside a
// selection; a replacement; each undone and redone, then a save.
ScriptWriter Tools() {
  ScriptWriter w;
  w.op(Op::PickTile, {PaletteCellByte(3), PaletteCellByte(1)})
      .op(Op::SelectCells, {CanvasCellByte(1), CanvasCellByte(1), CanvasCellByte(4), CanvasCellByte(3)})
      .op(Op::Copy)
      .op(Op::Paste, {CanvasCellByte(29), CanvasCellByte(13)})
      .op(Op::CutOrDelete, {1})
      .op(Op::Fill, {CanvasCellByte(10), CanvasCellByte(10), 0})
      .op(Op::SelectAll, {1})
      .op(Op::Fill, {CanvasCellByte(2), CanvasCellByte(2), 1})
      .op(Op::SelectAll, {0})
      .op(Op::Replace, {0, 0x35, 0})
      .op(Op::Undo)
      .op(Op::Undo)
      .op(Op::Redo)
      .op(Op::CutOrDelete, {0})
      .op(Op::Save, {0, 0});
  return w;
}

// Loads a level, sets an item type and saves; `failAt` as the save
// operation takes it (0: nothing fails, 531: the sync fails).
ScriptWriter LoadAndSave(int level, int failAt = 0) {
  ScriptWriter w;
  w.op(Op::SelectLevel, {static_cast<std::uint8_t>(level), 1})
      .op(Op::ItemType, {19, 1})
      .op(Op::Save, {static_cast<std::uint8_t>(failAt & 0xFF), static_cast<std::uint8_t>(failAt >> 8)});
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

    // The decoder and the strips: the input describes the image.
    SeedFolder strips(root / "strips");
    strips.add("sample", ImageWriter(0).bytes());
    strips.add("sample-seed-2", ImageWriter(1).bytes());
    strips.add("zeros", ImageWriter(kZeroBase).bytes());
    strips.add("empty", Cut(0).bytes());
    strips.add("header-only", Cut(kHeaderSize).bytes());
    strips.add("cut-in-sprite-table", Cut(kSpriteTableOffset + 300).bytes());
    strips.add("cut-in-metatile-table", Cut(kMetatileTableOffset + 510).bytes());
    strips.add("cut-in-sprite-patterns", Cut(kSpritePatternBase + 0x801).bytes());
    strips.add("cut-in-background-patterns", Cut(kBackgroundPatternBase + 0x7FF).bytes());
    strips.add("one-byte-short", Cut(kImageSize - 1).bytes());
    strips.add("longer", Cut(kImageSize + 4096).bytes());
    strips.add("sprite-size-ff", Image(SpriteSizes(0xFF)).bytes());
    strips.add("sprite-size-16", Image(SpriteSizes(0x16)).bytes());
    strips.add("sprite-size-20", Image(SpriteSizes(0x20)).bytes());
    strips.add("sprite-size-12", Image(SpriteSizes(0x12)).bytes());
    strips.add("sprite-size-23-longer", Image(SpriteSizes(0x23)).size(kMaxImageSize).bytes());
    strips.add("sprite-attributes-mirrored", Image(SpriteAttributes(0x40)).bytes());
    strips.add("sprite-attributes-not-drawn", Image(SpriteAttributes(0x80)).bytes());
    strips.add("patterns-patched", ImageWriter(0)
                                       .patch(kPatternRegion, 0x13, Bytes{0xFF, 0x00, 0x81, 0x7E, 0x18, 0x24})
                                       .patch(kTableRegion, 0xB91, Bytes{0x00, 0xFF, 0x80, 0x7F})
                                       .bytes());

    // The level path: script, then image.
    SeedFolder level(root / "level");
    SeedFolder levelModel(root / "level_model");
    auto add = [&](const std::string& name, const ScriptWriter& script, const ImageWriter& image) {
      const Bytes input = script.input(image);
      level.add(name, input);
      levelModel.add(name, input);
    };
    add("every-operation-vertical", EveryOperation(Sample(), Op::SelectLevel), ImageWriter(0));
    add("every-operation-reopen", EveryOperation(Sample(), Op::CloseRom), ImageWriter(0));
    add("every-operation-page-key", EveryOperation(Sample(), Op::PageKey), ImageWriter(0));
    add("every-operation-closed", EveryOperation(Sample(), Op::Load), ImageWriter(0));
    add("every-operation-seed-3", EveryOperation(BaseImage(2), Op::SelectLevel), ImageWriter(2));
    add("hostile-values", LoadAndSave(9), Image(Hostile(7, 200, 200, 255)));
    add("hostile-orientation-2", EveryOperation(Sample(), Op::SelectLevel), Image(Hostile(2, 3, 10, 31)));
    add("cut-before-second-run", LoadAndSave(40), Cut(kTileMapGapEnd));
    add("cut-in-object-table", LoadAndSave(20), Cut(ObjectRecordOffset(20) + 25));
    add("cut-in-first-run", LoadAndSave(2), Cut(TileMapOffset(2) + 100));
    add("empty-image", EveryOperation({}, Op::SelectLevel), Cut(0));
    add("longer", LoadAndSave(63), Cut(kImageSize + 4096));
    add("sync-fails", LoadAndSave(5, kLevelTileCount + kLevelObjectBytes + 1), ImageWriter(0));
    add("undo-redo", UndoRedo(Sample()), ImageWriter(0));
    add("tools", Tools(), ImageWriter(0));
    add("zeros", EveryOperation(BaseImage(kZeroBase), Op::CloseRom), ImageWriter(kZeroBase));

    std::cout << strips.count() << " strips seeds, " << level.count() << " level seeds in " << root.string()
              << "\n";
  } catch (const std::exception& e) {
    std::cerr << "make_fuzz_corpus: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
