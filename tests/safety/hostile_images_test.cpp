// Images with values the editor has no name for, and files that are cut
// short, empty, longer than an image or not an image at all. Every level of
// each opens, loads and draws (under the sanitizers in the asan build), and a
// save gives back every byte it did not edit exactly as it came.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <functional>
#include <string>

#include "gui_support/editor_fixture.h"
#include "platform/mouse_up_check_box.h"
#include "rom/object_table.h"
#include "safety/safety_support.h"
#include "sample_image.h"

namespace trinket {
namespace {

using test::Bytes;
using test::Differences;
using test::EditorTest;
using test::LevelIn;

constexpr int kItemCount = kObjectCount - kFirstItem;
constexpr int kOrientationValues = 254;  // 2..255
constexpr int kTuneValues = 253;         // 3..255
constexpr int kItemTypeValues = 256 - kItemTypeCount;  // 10..255

Bytes Sample() { return sample::MakeSampleImage(); }

class HostileTest : public EditorTest {
 protected:

  // Loads `level` with the load button and checks it is the file's slot,
  // laid out for its orientation and drawn.
  void loadAndCheck(int level) {
    form->HScroll1->setValue(level);
    clickButton(form->Command2);
    const Bytes file = fileNow();
    const test::LevelBytes expected = LevelIn(file, level);
    ASSERT_EQ(form->session.level().LevelTiles, expected.tiles);
    ASSERT_EQ(form->session.level().LevelObjects, expected.objects);
    const bool vertical = expected.objects[kOrientationByte] != 0;
    EXPECT_EQ(form->session.level().RowWidth, vertical ? 16 : 32);
    EXPECT_EQ(form->session.canvases().PicEditing.width(), vertical ? 256 : 512);
    EXPECT_EQ(form->session.canvases().PicEditing.height(), vertical ? 480 : 240);
    EXPECT_EQ(test::CellsNotShowingTheirTile(*form), std::vector<int>{});
    // A byte with no item in a list selects no item.
    const int tune = expected.objects[kTuneByte];
    const int orientation = expected.objects[kOrientationByte];
    EXPECT_EQ(form->Combo1->currentIndex(), tune < 3 ? tune : -1);
    EXPECT_EQ(form->Combo2->currentIndex(), orientation < 2 ? orientation : -1);
  }

  // The save button; the status line must say "Saved!".
  void save() {
    form->Label1->clear();
    clickButton(form->Command3);
    EXPECT_EQ(form->Label1->text(), "Saved!");
  }
};

// ---------------------------------------------------------------------------
// Records with values no list, selector or map has a place for.

struct RecordCase {
  const char* name;
  std::function<void(int level, LevelObjectBuffer&)> edit;
};

// Four images give every orientation byte 2..255 and every tune byte 3..255.
RecordCase OrientationAndTune(int image) {
  return {"", [image](int level, LevelObjectBuffer& r) {
            const int n = 64 * image + level;
            r[kOrientationByte] = static_cast<std::uint8_t>(2 + n % kOrientationValues);
            r[kTuneByte] = static_cast<std::uint8_t>(3 + n % kTuneValues);
          }};
}

const RecordCase kRecordCases[] = {
    {"OrientationAndTune0", OrientationAndTune(0).edit},
    {"OrientationAndTune1", OrientationAndTune(1).edit},
    {"OrientationAndTune2", OrientationAndTune(2).edit},
    {"OrientationAndTune3", OrientationAndTune(3).edit},
    // Columns and rows 0..255, each value several times across the levels:
    // objects far outside the map, at row 0, at the edges.
    {"PositionsUpTo255",
     [](int level, LevelObjectBuffer& r) {
       for (int k = 0; k < kObjectCount; ++k) {
         const int n = kObjectCount * level + k;
         r[kObjectTable[k].offset] = static_cast<std::uint8_t>(n % 256);
         r[kObjectTable[k].offset + 1] = static_cast<std::uint8_t>((7 * n + 3) % 256);
       }
     }},
    // Item types 10..255 on items inside the map, with every other object
    // absent: such items have no sprite and must not be drawn.
    {"ItemTypes10To255",
     [](int level, LevelObjectBuffer& r) {
       for (int o = kObjectTable[0].offset; o < kObjectTable[kFirstItem].offset; ++o) r[o] = 0;
       for (int i = 0; i < kItemCount; ++i) {
         const int at = kObjectTable[kFirstItem + i].offset;
         r[at] = static_cast<std::uint8_t>(1 + 3 * i);
         r[at + 1] = static_cast<std::uint8_t>(2 + i);
         r[at + kItemTypeByte] =
             static_cast<std::uint8_t>(kItemTypeCount + (kItemCount * level + i) % kItemTypeValues);
       }
     }},
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class HostileRecords : public HostileTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(HostileRecords, EveryLevelLoadsDrawsAndSavesBackWhatItDoesNotKnow) {
  test::ImageBuilder image(0);
  image.bytes() = Sample();
  for (int level = 0; level < kLevelCount; ++level) {
    LevelObjectBuffer record = LevelIn(image.bytes(), level).objects;
    GetParam().edit(level, record);
    image.levelObjects(level, record);
  }
  openImage(image.bytes());
  form->Check2->setChecked(false);

  for (int level = 0; level < kLevelCount; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    loadAndCheck(level);
    if (HasFatalFailure()) return;

    // Every object's name and preview, including items of unknown types.
    for (int k = 0; k < kObjectCount; ++k) form->VScroll1->setValue(k);
    const Bytes before = fileNow();
    save();
    ASSERT_EQ(Differences(before, fileNow()), std::vector<RomOffset>{})
        << "a save with no edit changed the file";

    // One painted cell and one object moved: those bytes change, and the
    // unknown orientation, tune, item types and fourth bytes stay.
    const int width = form->session.level().RowWidth;
    pickTile((form->session.level().LevelTiles[width + 1] + 1) % 256);
    clickCell(Qt::LeftButton, 1, 1);
    const int object = level % kObjectCount;
    const int offset = kObjectTable[object].offset;
    pickFromList(object);
    clickCell(Qt::LeftButton, 2, 2);
    save();

    std::vector<RomOffset> expected{TileMapOffset(level) + static_cast<RomOffset>(width + 1)};
    if (before[ObjectRecordOffset(level) + offset] != 2) expected.push_back(ObjectRecordOffset(level) + offset);
    if (before[ObjectRecordOffset(level) + offset + 1] != 2) {
      expected.push_back(ObjectRecordOffset(level) + offset + 1);
    }
    EXPECT_EQ(Differences(before, fileNow()), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, HostileRecords, ::testing::ValuesIn(kRecordCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Sprite size bytes: every value 0..255, given to every record of the table.

// In shards of 32 values, which ctest runs side by side.
constexpr int kSizeBytesPerShard = 32;

class SpriteSizeBytes : public HostileTest, public ::testing::WithParamInterface<int> {};

TEST_P(SpriteSizeBytes, EveryOneDecodesDrawsAndSavesUnchanged) {
  openImage(Sample());
  const int first = GetParam();
  for (int size = first; size < first + kSizeBytesPerShard; ++size) {
    SCOPED_TRACE("size byte " + std::to_string(size));
    Bytes image = Sample();
    const int length = 1 + 2 * (size >> 4) * (size & 0x0F);
    for (RomOffset p = kSpriteTableOffset, s = 0; s < kSpriteCount && p < image.size(); ++s) {
      image[p] = static_cast<std::uint8_t>(size);
      p += static_cast<RomOffset>(length);
    }
    form->mnuCloseRom_Click();
    file->write(image);
    ASSERT_TRUE(form->session.openImage(file->path()).ok());
    form->RomLoaded();  // decodes, loads level 1 and draws it with its objects
    QApplication::processEvents();

    EXPECT_TRUE(test::SpriteStripColoursValid(form->session.canvases().PicSprites));
    EXPECT_EQ(form->session.canvases().PicSprites.width(), 4096);
    EXPECT_EQ(form->session.canvases().PicSprites.height(), 24);
    EXPECT_EQ(test::CellsNotShowingTheirTile(*form), std::vector<int>{});
    for (int k = 0; k < kObjectCount; ++k) form->VScroll1->setValue(k);
    save();
    ASSERT_EQ(Differences(image, fileNow()), std::vector<RomOffset>{});
  }
}

INSTANTIATE_TEST_SUITE_P(FromValue, SpriteSizeBytes, ::testing::Range(0, 256, kSizeBytesPerShard));

// ---------------------------------------------------------------------------
// Files cut short inside each region of the layout, empty, longer than an
// image, and not an image at all.

struct FileCase {
  const char* name;
  std::size_t size;
  bool noise = false;  // random bytes instead of the sample image
};

const FileCase kFileCases[] = {
    {"Empty", 0},
    {"OneByte", 1},
    {"HeaderOnly", kHeaderSize},
    {"InLevel0Map", TileMapOffset(0) + 100},
    {"InLevel31Map", TileMapOffset(31) + 479},
    {"AtTheGap", kTileMapGapStart},
    {"InTheGap", kTileMapGapStart + 512},
    {"InLevel32Map", TileMapOffset(32) + 1},
    {"InLevel63Map", TileMapOffset(63) + 240},
    {"AfterTheMaps", TileMapOffset(63) + kLevelTileCount},
    {"BeforeTheStartingLevel", kStartLevelOffset},
    {"BeforeTheRecords", ObjectRecordOffset(0)},
    {"InRecord0", ObjectRecordOffset(0) + 25},
    {"InRecord40", ObjectRecordOffset(40) + 37},
    {"InRecord63", ObjectRecordOffset(63) + 49},
    {"InTheSpriteTable", kSpriteTableOffset + 200},
    {"InTheMetatileTable", kMetatileTableOffset + 2 * 256 + 1},
    {"InTheSpritePatterns", kSpritePatternBase + 0x800 + 7},
    {"InTheBackgroundPatterns", kBackgroundPatternBase + 0x800 + 9},
    {"OneByteShort", kImageSize - 1},
    {"Longer", kImageSize + 1000},
    {"NoiseShort", 20000, true},
    {"NoiseLong", 100000, true},
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name << " (" << c.size << " bytes)"; }

class ShortAndOddFiles : public HostileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ShortAndOddFiles, EveryLevelLoadsDrawsAndSavingKeepsTheFilesBytes) {
  const FileCase& c = GetParam();
  Bytes original = c.noise ? test::ImageBuilder(c.size, 99).bytes() : Sample();
  original.resize(c.size, 0x5A);
  openImage(original);
  form->Check2->setChecked(false);

  for (int level = 0; level < kLevelCount; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    loadAndCheck(level);
    if (HasFatalFailure()) return;
    save();
    // The bytes the file had stay as they were. Saving a slot that lies past
    // the end may make the file longer; what it adds is what a read past the
    // end gave, zeros.
    const Bytes now = fileNow();
    ASSERT_GE(now.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end(), now.begin()));
    EXPECT_EQ(std::count(now.begin() + static_cast<std::ptrdiff_t>(original.size()), now.end(), 0),
              static_cast<std::ptrdiff_t>(now.size() - original.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ShortAndOddFiles, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trinket
