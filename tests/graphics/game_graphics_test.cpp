// The art tables as whole tables: where the sprite records lie, and the plan
// that writes an edit back, changing only what differs and refusing what
// cannot be written safely.
#include <gtest/gtest.h>

#include "graphics/game_graphics.h"
#include "graphics_test_support.h"
#include "support/faulty_io.h"

namespace trinket {
namespace {

using test::Bytes;
using test::ImageBuilder;

// Size bytes of the first records and where each record then starts: a
// zero half makes a one-byte record, and cells count whatever the width.
TEST(GameGraphics, SpriteRecordsLieBackToBackByTheirSizeBytes) {
  // A size byte's two halves multiply to the number of cells, and each cell takes a pair of bytes
  // after it: 0x23 is 2 x 3 = 6 pairs, so 1 + 12 = 13 bytes.
  ImageBuilder image;
  image.set(kSpriteTableOffset, 0x23);        // 13 bytes
  image.set(kSpriteTableOffset + 13, 0x00);   // 1 byte
  image.set(kSpriteTableOffset + 14, 0x12);   // 5 bytes
  image.set(kSpriteTableOffset + 19, 0x20);   // 1 byte
  image.set(kSpriteTableOffset + 20, 0xF1);   // 31 bytes
  test::OpenImage open(image.bytes());
  const GameGraphics g = ReadGameGraphics(open.rom);
  ASSERT_EQ(g.sprites.size(), static_cast<std::size_t>(kSpriteCount));
  const std::vector<std::pair<RomOffset, std::size_t>> expected = {
      {kSpriteTableOffset, 6}, {kSpriteTableOffset + 13, 0}, {kSpriteTableOffset + 14, 2},
      {kSpriteTableOffset + 19, 0}, {kSpriteTableOffset + 20, 15}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(g.sprites[i].offset, expected[i].first) << "record " << i;
    EXPECT_EQ(g.sprites[i].pairs.size(), expected[i].second) << "record " << i;
  }
  // Record 2 starts at 14; past its size byte and its first pair, pair 1 lies at 14 + 1 + 2 = 17,
  // pattern first and attributes second.
  EXPECT_EQ(g.sprites[2].pairs[1].pattern, image.bytes()[kSpriteTableOffset + 17]);
  EXPECT_EQ(g.sprites[2].pairs[1].attributes, image.bytes()[kSpriteTableOffset + 18]);
  // Record 5 follows the 31 bytes of record 4: 20 + 31 = 51.
  EXPECT_EQ(g.sprites[5].offset, kSpriteTableOffset + 51);
  EXPECT_EQ(g.metatiles[255][3], image.bytes()[MetatileOffset(255) + 3]);
  // The last byte of the last entry shows that the table is read to its end.
  EXPECT_EQ(g.patterns[511][15], image.bytes()[SheetPatternOffset(511) + 15]);
  EXPECT_EQ(g.patterns[0][0], image.bytes()[kSpritePatternBase]);
}

// Every record 15 x 15 cells: the table runs through the metatile table and
// the pattern data and past the end of the file.
Bytes RunawaySpriteTable(std::size_t size = kImageSize) {
  ImageBuilder image(size, 9);
  RomOffset p = kSpriteTableOffset;
  // The second condition keeps the size bytes inside the file, since the records outrun it before
  // the count is reached.
  for (int i = 0; i < kSpriteCount && p < size; ++i) {
    image.set(p, 0xFF);
    p += 1 + 2 * 225;
  }
  return image.bytes();
}

struct PlanCase {
  const char* name;
  // Receives the tables as read and fills in the edit. A table left out of the edit is not part of
  // the plan.
  std::function<void(GameGraphics&, GraphicsEdit&)> edit;
  bool ok;
  // Compared as a list, so the order of the writes counts as well as their offsets.
  std::vector<RomOffset> writes;  // when ok
  const char* refusal;            // part of it, when not ok
};

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, WritesExactlyWhatDiffersOrRefuses) {
  const Bytes bytes = RunawaySpriteTable();
  test::OpenImage open(bytes);
  GameGraphics current = ReadGameGraphics(open.rom);
  GraphicsEdit edit;
  GetParam().edit(current, edit);
  const Result<GraphicsPlan> planned = PlanGraphicsWrites(current, edit, static_cast<long long>(bytes.size()));
  const std::string refusal = planned ? std::string() : planned.error().message();
  ASSERT_EQ(planned.ok(), GetParam().ok) << refusal;
  if (!planned) {
    // A refused plan has no writes at all: there is no plan to hold any.
    EXPECT_NE(refusal.find(GetParam().refusal), std::string::npos) << refusal;
    return;
  }
  const GraphicsPlan& plan = planned.value();
  std::vector<RomOffset> offsets;
  for (const ByteWrite& w : plan.writes) {
    offsets.push_back(w.offset);
    EXPECT_EQ(w.was, bytes[w.offset]);
  }
  EXPECT_EQ(offsets, GetParam().writes);
}

// Record 6 of the runaway table starts 6 x 451 bytes in: 0xDC19 + 2706 =
// 0xE6AB, so its pairs cover the metatile table's first bytes (0xE7AA on).
constexpr RomOffset kRecord6 = kSpriteTableOffset + 6 * 451;
// One is taken off for the size byte, and a pair is two bytes: (255 - 1) / 2 = 127, well within
// the record's 225 pairs.
constexpr std::size_t kPairOfMetatile0 = (kMetatileTableOffset - kRecord6 - 1) / 2;  // 127
// The division would hide an odd distance; this proves that the pair's pattern byte is exactly the
// first metatile byte.
static_assert(kRecord6 + 1 + 2 * kPairOfMetatile0 == kMetatileTableOffset);

INSTANTIATE_TEST_SUITE_P(
    Cases, Plan,
    ::testing::Values(
        PlanCase{"unchanged", [](GameGraphics& g, GraphicsEdit& e) {
                   e.patterns = g.patterns;
                   e.metatiles = g.metatiles;
                   e.sprites = g.sprites;
                 }, true, {}, ""},
        PlanCase{"one pattern byte and one quadrant", [](GameGraphics& g, GraphicsEdit& e) {
                   e.patterns = g.patterns;
                   (*e.patterns)[300][7] ^= 0x10;
                   e.metatiles = g.metatiles;
                   (*e.metatiles)[200][2] ^= 1;
                 }, true, {MetatileOffset(200) + 2, SheetPatternOffset(300) + 7}, ""},
        PlanCase{"a sprite pair over the metatile table, alone", [](GameGraphics& g, GraphicsEdit& e) {
                   // Only the sprites are handed in, so no other table has a say about the shared
                   // byte and one write results.
                   e.sprites = g.sprites;
                   (*e.sprites)[6].pairs[kPairOfMetatile0].pattern ^= 0xFF;
                 }, true, {kMetatileTableOffset}, ""},
        PlanCase{"the same byte changed alike in both tables", [](GameGraphics& g, GraphicsEdit& e) {
                   e.sprites = g.sprites;
                   (*e.sprites)[6].pairs[kPairOfMetatile0].pattern ^= 0xFF;
                   e.metatiles = g.metatiles;
                   // Both tables now ask for the same new value, which merges into a single write.
                   e.metatiles->at(0)[0] ^= 0xFF;
                 }, true, {kMetatileTableOffset}, ""},
        PlanCase{"the same byte given two values", [](GameGraphics& g, GraphicsEdit& e) {
                   e.sprites = g.sprites;
                   (*e.sprites)[6].pairs[kPairOfMetatile0].pattern ^= 0xFF;
                   // The metatiles are unchanged, but handing them in still claims the old value
                   // for the shared byte, against the sprites' new one.
                   e.metatiles = g.metatiles;
                 }, false, {}, "different values"},
        PlanCase{"a size byte changed", [](GameGraphics& g, GraphicsEdit& e) {
                   e.sprites = g.sprites;
                   (*e.sprites)[3].size = 0x22;
                 }, false, {}, "sprite record 3"},
        PlanCase{"a change past the end of the file", [](GameGraphics& g, GraphicsEdit& e) {
                   // The record that runs over the end of the file.
                   e.sprites = g.sprites;
                   for (SpriteRecord& r : *e.sprites) {
                     if (r.end() > kImageSize) {
                       // The record ends beyond the file, so its last byte, the final pair's
                       // attributes, lies outside and cannot be written.
                       r.pairs.back().attributes ^= 0x40;
                       break;
                     }
                   }
                 }, false, {}, "past the end"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        // gtest names allow no spaces or commas. The cast is needed because isalnum is undefined
        // for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(GameGraphics, BytesPastTheEndOfAShortFileReadAsZeroAndAreNotWrittenUnchanged) {
  const Bytes bytes = RunawaySpriteTable(kImageSize - 100);
  test::OpenImage open(bytes);
  const GameGraphics current = ReadGameGraphics(open.rom);
  EXPECT_EQ(current.patterns[511][15], 0);
  const Result<GraphicsPlan> plan = PlanGraphicsWrites(current, {current.patterns, current.metatiles, current.sprites},
                                                       static_cast<long long>(bytes.size()));
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_TRUE(plan.value().writes.empty());
}

TEST(GameGraphics, WritesStopAtTheFirstFailureAndASyncFailureIsAFailure) {
  const std::vector<ByteWrite> writes = {{0x10010, 1, 0}, {0x10011, 2, 0}, {0x10012, 3, 0}};
  {
    test::FaultyIo io;
    test::OpenImage open(ImageBuilder().bytes(), io);
    // The second write fails: one byte is done, the failing offset is the second one, and the
    // third is not tried. No sync follows a failed write.
    io.failWrite(2);
    const GraphicsWriteResult r = WriteGraphicsBytes(open.rom, writes);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.syncFailed);
    EXPECT_EQ(r.written, 1u);
    EXPECT_EQ(r.failedOffset, 0x10011u);
    EXPECT_EQ(io.writes(), 2u);
    EXPECT_EQ(io.syncs(), 0u);
  }
  {
    test::FaultyIo io;
    test::OpenImage open(ImageBuilder().bytes(), io);
    io.failSync();
    const GraphicsWriteResult r = WriteGraphicsBytes(open.rom, writes);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.syncFailed);
    EXPECT_EQ(r.written, 3u);
    // The bytes did reach the file although the result is not ok, so a failed sync does not mean
    // that nothing changed.
    EXPECT_EQ(test::ReadWholeFile(open.file.path())[0x10012], 3);
  }
}

}  // namespace
}  // namespace trinket
