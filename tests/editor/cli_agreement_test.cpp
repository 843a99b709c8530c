// The command-line tool and the editor agree with the image: what
// `trinket-cli render` writes and what the editor's canvas shows after
// loading the same level are both the map as drawn here straight from the
// image's bytes (the tool's picture and the canvas also agree where objects
// cover it), and `trinket-cli diff` finds exactly what the editor's save
// changed.
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include "gui_support/editor_fixture.h"
#include "platform/mouse_up_check_box.h"
#include "rom/object_table.h"
#include "sample_image.h"
#include "support/run_program.h"

namespace trinket {
namespace {

using test::Bytes;
using test::EditorTest;
using test::ImageBuilder;
using test::RunProgram;
using test::RunResult;

// Random bytes everywhere, then a few records made more hostile still:
// objects past the map's edges, item types the table lacks, odd orientation
// and tune bytes.
Bytes HostileImage() {
  ImageBuilder image(kImageSize, 77);
  for (int level = 0; level < 6; ++level) {
    LevelObjectBuffer record{};
    // The cast keeps the low eight bits: for level 0, byte 7 is 259 and is stored as 3. This fill
    // has to come first, since the lines below overwrite chosen bytes of it.
    for (int i = 0; i < kLevelObjectBytes; ++i) record[i] = static_cast<std::uint8_t>(i * 37 + level * 11);
    record[kOrientationByte] = static_cast<std::uint8_t>(level < 3 ? 0 : level * 50);  // 0, 150, 200, 250
    record[kTuneByte] = static_cast<std::uint8_t>(200 + level);
    record[kObjectTable[0].offset] = 31;  // on the last column, in row 0
    record[kObjectTable[0].offset + 1] = 0;
    record[kObjectTable[1].offset] = 255;  // far outside
    record[ItemTypeOffset(16)] = static_cast<std::uint8_t>(level);  // drawn types 0..5
    record[ItemTypeOffset(17)] = 200;
    // Just levels 0 to 5 get such a record; any other level, such as 40 in the test below, keeps
    // the bytes the builder made.
    image.levelObjects(level, record);
  }
  return image.bytes();
}

// The map of `level` drawn from the bytes alone, as the game stores it: each
// cell's tile names four background patterns (top left, top right, bottom
// left, bottom right), each an 8 x 8 picture of two bit planes in the four
// greys.
struct MapPicture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

MapPicture DrawnFromBytes(const Bytes& image, int level) {
  static constexpr Rgb kGreys[] = {0x000000, 0x666666, 0xAAAAAA, 0xFFFFFF};
  const int rowWidth = RowWidthFor(image[ObjectRecordOffset(level) + kOrientationByte]);
  MapPicture map;
  map.width = 16 * rowWidth;
  map.height = 16 * (kLevelTileCount / rowWidth);
  map.pixels.resize(static_cast<std::size_t>(map.width * map.height));
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      const int cell = (y / 16) * rowWidth + x / 16;
      const std::uint8_t tile = image[TileMapOffset(level) + static_cast<RomOffset>(cell)];
      const int quadrant = ((y % 16) / 8) * 2 + (x % 16) / 8;
      const std::uint8_t pattern = image[MetatileOffset(tile) + static_cast<RomOffset>(quadrant)];
      const RomOffset rows = BackgroundPatternOffset(pattern);
      const int bit = 7 - x % 8;
      const int value = ((image[rows + static_cast<RomOffset>(y % 8)] >> bit) & 1) |
                        (((image[rows + 8 + static_cast<RomOffset>(y % 8)] >> bit) & 1) << 1);
      map.pixels[static_cast<std::size_t>(y * map.width + x)] = kGreys[value];
    }
  }
  return map;
}

// Whether (x, y) of a level's picture may be under an object: the cells of
// every object that has a position, a character's also the row above.
bool MayBeUnderAnObject(const Bytes& image, int level, int x, int y) {
  for (const ObjectEntry& o : kObjectTable) {
    const int c = image[ObjectRecordOffset(level) + static_cast<RomOffset>(o.offset)];
    const int r = image[ObjectRecordOffset(level) + static_cast<RomOffset>(o.offset) + 1];
    const int top = o.group == ObjectGroup::Character ? 16 * r - 8 : 16 * r;
    if (x >= 16 * c && x < 16 * c + 16 && y >= top && y < 16 * r + 16) return true;
  }
  return false;
}

class CliAgreement : public EditorTest {
 protected:
  QImage renderedByTool(int level, bool objects) {
    const std::string out = file->directory() + "/level.png";
    std::vector<std::string> args{"render", file->path(), "--level", std::to_string(level + 1), "-o", out};
    if (!objects) args.push_back("--no-objects");
    const RunResult r = RunProgram(TRINKET_CLI_PATH, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return QImage(QString::fromStdString(out));
  }
  // Pixels of the picture that differ from the map drawn from the bytes,
  // counted, those that objects may cover left out when `objects`.
  template <typename Picture>
  static int differingFromBytes(const Picture& picture, const Bytes& image, int level, bool objects) {
    const MapPicture map = DrawnFromBytes(image, level);
    if (picture.width() != map.width || picture.height() != map.height) return -1;
    int n = 0;
    for (int y = 0; y < map.height; ++y) {
      for (int x = 0; x < map.width; ++x) {
        if (objects && MayBeUnderAnObject(image, level, x, y)) continue;
        n += (picture.pixel(x, y) & 0xFFFFFFu) != map.at(x, y);
      }
    }
    return n;
  }
  void checkLevels(const Bytes& image, const std::vector<int>& levels) {
    for (const bool objects : {true, false}) {
      form->Check1->setChecked(objects);
      for (const int level : levels) {
        form->HScroll1->setValue(level);
        clickButton(form->Command2);  // also when the selector stood there already
        const QImage picture = renderedByTool(level, objects);
        const Surface& canvas = form->session.canvases().PicEditing;
        SCOPED_TRACE(testing::Message() << "level " << level + 1 << (objects ? " with" : " without")
                                        << " objects, orientation " << int(image[ObjectRecordOffset(level)]));
        EXPECT_EQ(differingFromBytes(picture, image, level, objects), 0) << "the tool's picture";
        EXPECT_EQ(differingFromBytes(canvas, image, level, objects), 0) << "the editor's canvas";
        EXPECT_EQ(differingPixels(picture, canvas), 0) << "the tool's picture against the canvas";
      }
    }
  }
};

TEST_F(CliAgreement, RenderShowsWhatTheCanvasShowsForBothOrientations) {
  const Bytes sample = sample::MakeSampleImage();
  openImage(sample);
  std::vector<int> levels;
  for (int l = 0; l < kLevelCount; l += 7) levels.push_back(l);
  bool horizontal = false, vertical = false;
  for (int l : levels) (sample[ObjectRecordOffset(l)] == 0 ? horizontal : vertical) = true;
  ASSERT_TRUE(horizontal && vertical);
  checkLevels(sample, levels);
}

TEST_F(CliAgreement, RenderShowsWhatTheCanvasShowsForHostileRecords) {
  const Bytes hostile = HostileImage();
  openImage(hostile);
  checkLevels(hostile, {0, 1, 2, 3, 4, 5, 40});
}

TEST_F(CliAgreement, DiffFindsExactlyWhatTheEditorsSaveChanged) {
  const Bytes original = sample::MakeSampleImage();
  openImage(original);
  const RomOffset record = ObjectRecordOffset(0);
  // The level has to start horizontal, or saving it as vertical would not be the change from 0 to
  // 1 expected below.
  ASSERT_EQ(original[record], 0) << "level 1 of the sample is horizontal";

  // Paint cell 2 x 1 with tile 3D, move the player to 6 x 7, give the
  // second item type 4, and save the level vertical.
  pickTile(0x3D);
  clickCell(Qt::LeftButton, 2, 1);
  pickFromList(0);
  clickCell(Qt::LeftButton, 6, 7);
  form->VScroll1->setValue(17);
  form->VScroll2->setValue(4);
  form->Combo2->setCurrentIndex(1);
  clickButton(form->Command3);
  ASSERT_EQ(form->Label1->text(), "Saved!");

  // An object of -1 stands for a field that belongs to no object. The JSON then has no "object"
  // key, and toInt(-1) below turns its absence into the same -1.
  struct Expected {
    QString field;
    int object, offset, before, after;
  };
  std::vector<Expected> expected{{"orientation", -1, 0, 0, 1}};
  // A field that already held the new value is no change and must not be expected: a player
  // already in column 6 leaves out that entry. The entries stay in order of offset, 0, 2, 3, 40,
  // because they are compared with the tool's list by index.
  if (original[record + 2] != 6) expected.push_back({"column", 0, 2, original[record + 2], 6});
  if (original[record + 3] != 7) expected.push_back({"row", 0, 3, original[record + 3], 7});
  if (original[record + 40] != 4) expected.push_back({"type", 17, 40, original[record + 40], 4});
  // A row of the horizontal map has 32 cells, so column 2 of row 1 is cell 1 * 32 + 2 = 34.
  const bool tileChanged = original[TileMapOffset(0) + 34] != 0x3D;
  ASSERT_TRUE(tileChanged) << "choose another cell for this sample";

  // The save has overwritten the fixture's file, so the untouched bytes go into a file of their
  // own. It is named first on the command line, which makes its values the "old" ones.
  test::TempFile before(original);
  const RunResult diff = RunProgram(TRINKET_CLI_PATH, {"diff", before.path(), file->path(), "--json"});
  // Exit code 1 is the tool's answer for files that differ, not a failure.
  ASSERT_EQ(diff.exitCode, 1) << diff.err;
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(diff.out)).object();
  EXPECT_TRUE(doc["regions"].toArray().isEmpty());
  EXPECT_EQ(doc["size_a"].toInteger(), doc["size_b"].toInteger());
  const QJsonArray levels = doc["levels"].toArray();
  ASSERT_EQ(levels.size(), 1);
  const QJsonObject level = levels[0].toObject();
  EXPECT_EQ(level["level"].toInt(), 1);
  const QJsonArray cells = level["cells"].toArray();
  ASSERT_EQ(cells.size(), 1);
  EXPECT_EQ(cells[0].toObject()["column"].toInt(), 2);
  EXPECT_EQ(cells[0].toObject()["row"].toInt(), 1);
  EXPECT_EQ(cells[0].toObject()["old"].toInt(), original[TileMapOffset(0) + 34]);
  EXPECT_EQ(cells[0].toObject()["new"].toInt(), 0x3D);
  const QJsonArray changes = level["record"].toArray();
  ASSERT_EQ(changes.size(), static_cast<qsizetype>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const QJsonObject c = changes[static_cast<qsizetype>(i)].toObject();
    EXPECT_EQ(c["field"].toString(), expected[i].field);
    EXPECT_EQ(c["offset"].toInt(), expected[i].offset);
    EXPECT_EQ(c["object"].toInt(-1), expected[i].object);
    EXPECT_EQ(c["old"].toInt(), expected[i].before);
    EXPECT_EQ(c["new"].toInt(), expected[i].after);
  }
}

}  // namespace
}  // namespace trinket
