// Builds the sample image: header, filler, background and sprite patterns,
// the metatile and sprite definition tables, 64 level maps with their object
// records, the starting level, and the program that shows that level.
//
// Memory map. The header names mapper 1 with four 16 KiB program banks and
// one 8 KiB pattern bank. The program (sample_program.s) runs in bank 3,
// which the mapper keeps at CPU $C000-$FFFF; it switches banks 0-2 in at
// $8000 to read the level data. Bytes not listed are filler.
//
//   file offset        bank  CPU address     contents
//   0x00010-0x03C0F    0     $8000-$BBFF     tile maps of levels 0-31
//   0x03C10-0x0400F    0     $BC00-$BFFF     the gap between the runs (marker text)
//   0x04010-0x07C0F    1     $8000-$BBFF     tile maps of levels 32-63
//   0x08E71            2     $8E61           the starting-level byte
//   0x0B390-0x0C00F    2     $B380-$BFFF     object records of levels 0-63
//   0x0DC19-...        3     $DC09-...       sprite definition table
//   0x0E7AA-0x0EBA9    3     $E79A-$EB99     metatile table
//   0x0F010-0x1000F    3     $F000-$FFFF     the program, vectors at $FFFA
//   0x10010-0x1100F    -     PPU $0000       sprite patterns
//   0x11010-0x1200F    -     PPU $1000       background patterns
#include "sample_image.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "rom/object_table.h"
#include "rom/rom_layout.h"

namespace trinket::sample {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Pattern = std::array<std::uint8_t, kPatternBytes>;

// ---------------------------------------------------------------------------
// Deterministic randomness

// SplitMix64: small, well mixed, and the same numbers on every platform and
// compiler.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  int between(int low, int high) { return low + below(high - low + 1); }  // inclusive
  std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 56); }

 private:
  std::uint64_t state_;
};

// ---------------------------------------------------------------------------
// Header, gap and fixed bytes

inline constexpr std::uint8_t kProgramBanks = 4;    // 16 KiB each: 64 KiB
inline constexpr std::uint8_t kPatternBanks = 1;    // 8 KiB
inline constexpr std::uint8_t kMapperFlags = 0x10;  // mapper 1, horizontal mirroring
inline constexpr std::uint8_t kSampleStartLevel = 0;

// The assembled program: the last 4 KiB of program data, CPU $F000-$FFFF.
inline constexpr std::uint8_t kProgram[] = {
#include "sample_program.inc"
};
inline constexpr RomOffset kProgramOffset = 0xF010;
static_assert(sizeof kProgram == kHeaderSize + kProgramSize - kProgramOffset);
static_assert(MetatileOffset(kMetatileCount) <= kProgramOffset);

// Repeated over the 1024 bytes between the two runs of tile maps, so that
// anything that reads or writes there stands out in a hex dump.
inline constexpr char kGapMarker[] = "[sample gap]----";
static_assert(sizeof kGapMarker - 1 == 16);

// ---------------------------------------------------------------------------
// Pixels and patterns

// A picture of 2-bit pixel values, drawn in text: '.' 0 (black), '-' 1,
// '+' 2, '#' 3 (white).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

std::uint8_t PixelOfChar(char c) {
  switch (c) {
    case '.':
      return 0;
    case '-':
      return 1;
    case '+':
      return 2;
    case '#':
      return 3;
    default:
      throw std::logic_error(std::string("bad pixel character '") + c + "'");
  }
}

Picture PictureOfRows(const std::vector<std::string>& rows) {
  Picture p;
  p.height = static_cast<int>(rows.size());
  p.width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
  if (p.width % 8 != 0 || p.height % 8 != 0 || p.width == 0 || p.height == 0) {
    throw std::logic_error("a picture is made of whole 8x8 cells");
  }
  for (const std::string& row : rows) {
    if (static_cast<int>(row.size()) != p.width) throw std::logic_error("ragged picture row");
    for (char c : row) p.pixels.push_back(PixelOfChar(c));
  }
  return p;
}

// A full picture.
Picture Art(std::initializer_list<const char*> rows) {
  return PictureOfRows(std::vector<std::string>(rows.begin(), rows.end()));
}

// A left-right symmetric picture, given by its left half.
Picture MirroredArt(std::initializer_list<const char*> leftHalves) {
  std::vector<std::string> rows;
  for (const char* half : leftHalves) {
    std::string left(half);
    rows.push_back(left + std::string(left.rbegin(), left.rend()));
  }
  return PictureOfRows(rows);
}

// Stacks `bottom` under `top`; both are as wide.
Picture Stacked(const Picture& top, const Picture& bottom) {
  Picture p = top;
  p.height += bottom.height;
  p.pixels.insert(p.pixels.end(), bottom.pixels.begin(), bottom.pixels.end());
  return p;
}

// The 8x8 cell (column, row) of a picture as a pattern: plane 0 in bytes 0-7,
// plane 1 in bytes 8-15, bit 7 the leftmost pixel.
Pattern PatternOfCell(const Picture& picture, int column, int row) {
  Pattern pattern{};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      std::uint8_t v = picture.at(8 * column + x, 8 * row + y);
      std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> x);
      if (v & 1) pattern[static_cast<std::size_t>(y)] |= bit;
      if (v & 2) pattern[static_cast<std::size_t>(8 + y)] |= bit;
    }
  }
  return pattern;
}

Pattern MirrorOf(const Pattern& pattern) {
  Pattern mirrored{};
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    std::uint8_t b = pattern[i];
    std::uint8_t r = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (b & (1 << bit)) r = static_cast<std::uint8_t>(r | (0x80 >> bit));
    }
    mirrored[i] = r;
  }
  return mirrored;
}

// ---------------------------------------------------------------------------
// Hexadecimal digits

// 5x7 glyphs of the digits 0-F.
inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr std::array<std::array<const char*, kGlyphHeight>, 16> kHexFont{{
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},  // 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},  // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},  // 2
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},  // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},  // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},  // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},  // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},  // 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},  // 9
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
    {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."},  // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
}};

// A digit fills an 8x16 half of a tile: the glyph doubled in height, one
// pixel in from the top and left, so the top-left pixel is always background.
Picture DigitPicture(int digit, std::uint8_t background, std::uint8_t ink) {
  Picture p;
  p.width = 8;
  p.height = 16;
  p.pixels.assign(8 * 16, background);
  for (int y = 1; y <= 2 * kGlyphHeight; ++y) {
    const char* glyphRow = kHexFont[static_cast<std::size_t>(digit)][static_cast<std::size_t>((y - 1) / 2)];
    for (int x = 1; x <= kGlyphWidth; ++x) {
      if (glyphRow[x - 1] == '#') p.pixels[static_cast<std::size_t>(y * 8 + x)] = ink;
    }
  }
  return p;
}

// Two digits side by side: a 16x16 picture of `value` (0..255) in hexadecimal.
Picture NumberPicture(int value, std::uint8_t background, std::uint8_t ink) {
  Picture high = DigitPicture(value >> 4, background, ink);
  Picture low = DigitPicture(value & 0x0F, background, ink);
  Picture p;
  p.width = 16;
  p.height = 16;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) p.pixels.push_back(high.at(x, y));
    for (int x = 0; x < 8; ++x) p.pixels.push_back(low.at(x, y));
  }
  return p;
}

// ---------------------------------------------------------------------------
// Map tiles

// Tiles the game gives a meaning to.
inline constexpr std::uint8_t kWall = 0x00;
inline constexpr std::uint8_t kStairsRight = 0x01;
inline constexpr std::uint8_t kStairsLeft = 0x02;
inline constexpr std::uint8_t kSpace = 0x0B;
inline constexpr std::uint8_t kPipeFacingUp = 0x0C;
inline constexpr std::uint8_t kPipeFacingDown = 0x0D;
inline constexpr std::uint8_t kFloorSurface = 0x0F;
inline constexpr std::uint8_t kPipeVertical = 0x20;
inline constexpr std::uint8_t kPipeHorizontal = 0x21;
inline constexpr std::uint8_t kElbowFirst = 0x22;  // 0x22..0x25
inline constexpr std::uint8_t kFloor = 0x3D;
inline constexpr std::uint8_t kDoorFirst = 0x50;  // 0x50..0x53
inline constexpr int kDoorCount = 4;

// Each kind of tile gets its own greys, so the palette and the maps read at a
// glance: walls dark, floors light, empty space black.
struct Shading {
  std::uint8_t background;
  std::uint8_t ink;
};
enum TileKind {
  kWallKind,
  kFloorKind,
  kSpaceKind,
  kStairsKind,
  kPipeKind,
  kDoorKind,
  kPlainKind,
  kPlainAltKind
};
inline constexpr int kTileKindCount = 8;
inline constexpr std::array<Shading, kTileKindCount> kShadings{{
    {1, 3},  // wall
    {2, 0},  // floor
    {0, 1},  // space
    {3, 1},  // stairs
    {2, 3},  // pipe
    {3, 0},  // door
    {0, 3},  // plain
    {0, 2},  // plain, alternate rows of the palette
}};
inline constexpr int kPatternsPerKind = 32;  // 16 digits, top and bottom halves
static_assert(kTileKindCount * kPatternsPerKind == kPatternCount);

TileKind KindOfTile(int tile) {
  if (tile == kWall) return kWallKind;
  if (tile == kStairsRight || tile == kStairsLeft) return kStairsKind;
  if (tile == kSpace) return kSpaceKind;
  if (tile == kFloorSurface || tile == kFloor) return kFloorKind;
  if (tile == kPipeFacingUp || tile == kPipeFacingDown ||
      (tile >= kPipeVertical && tile <= kElbowFirst + 3)) {
    return kPipeKind;
  }
  if (tile >= kDoorFirst && tile < kDoorFirst + kDoorCount) return kDoorKind;
  return (tile >> 4) % 2 == 0 ? kPlainKind : kPlainAltKind;
}

// Background pattern of one half (top 0, bottom 1) of a digit in a kind's greys.
std::uint8_t DigitPatternIndex(TileKind kind, int digit, int half) {
  return static_cast<std::uint8_t>(kPatternsPerKind * kind + 2 * digit + half);
}

void WriteBackgroundGraphics(Bytes& image) {
  for (int kind = 0; kind < kTileKindCount; ++kind) {
    const Shading& s = kShadings[static_cast<std::size_t>(kind)];
    for (int digit = 0; digit < 16; ++digit) {
      Picture glyph = DigitPicture(digit, s.background, s.ink);
      for (int half = 0; half < 2; ++half) {
        Pattern p = PatternOfCell(glyph, 0, half);
        std::copy(p.begin(), p.end(),
                  image.begin() +
                      BackgroundPatternOffset(DigitPatternIndex(static_cast<TileKind>(kind), digit, half)));
      }
    }
  }
  for (int tile = 0; tile < kMetatileCount; ++tile) {
    TileKind kind = KindOfTile(tile);
    int high = tile >> 4;
    int low = tile & 0x0F;
    RomOffset at = MetatileOffset(tile);
    image[at + 0] = DigitPatternIndex(kind, high, 0);
    image[at + 1] = DigitPatternIndex(kind, low, 0);
    image[at + 2] = DigitPatternIndex(kind, high, 1);
    image[at + 3] = DigitPatternIndex(kind, low, 1);
  }
}

// ---------------------------------------------------------------------------
// Sprites

// Sprites that the level objects use, from the object table.
constexpr bool IsCharacterSprite(int sprite) {
  for (const ObjectEntry& o : kObjectTable) {
    if (o.group == ObjectGroup::Character && o.sprite == sprite) return true;
  }
  return false;
}
inline constexpr int kCollectibleSprite = kObjectTable[kFirstCollectible].sprite;
// The item type whose sprite `sprite` is, among the types drawn; -1 for none.
constexpr int DrawnItemTypeOf(int sprite) {
  for (int type = 0; type < kFirstHiddenItemType; ++type) {
    if (ItemSprite[type] == sprite) return type;
  }
  return -1;
}

inline constexpr std::uint8_t kTallSprite = 0x23;    // 16x24
inline constexpr std::uint8_t kSquareSprite = 0x22;  // 16x16
inline constexpr std::uint8_t kFlatSprite = 0x21;    // 16x8
inline constexpr int kFirstFlatSprite = 84;          // 84..89: small platforms
inline constexpr std::uint8_t kMirrored = 0x40;
inline constexpr std::size_t kBytesReadPerRecord = 12;  // six pairs, whatever the size
inline constexpr std::uint8_t kPaletteMask = 0x03;

Picture CharacterPicture(int sprite) {
  switch (sprite) {
    case 19:  // robot
      return MirroredArt({
      "........",
      ".......#",
      ".......#",
      "...#####",
      "...#----",
      "...#-##-",
      "...#-##-",
      "...#----",
      "...#--##",
      "...#####",
      ".......#",
      ".#######",
      ".#++++++",
      ".#+##+++",
      ".#++++++",
      ".#++++++",
      ".#######",
      "....##..",
      "....##..",
      "....##..",
      "....##..",
      "...###..",
      "..####..",
      "........",
  });
    case 32:  // ghost
      return MirroredArt({
      "........",
      "........",
      "......##",
      "....##++",
      "...#++++",
      "..#+++++",
      "..#++##+",
      "..#++##+",
      "..#+++++",
      "..#+++++",
      "..#+++##",
      "..#+++++",
      "..#+++++",
      "..#+++++",
      "..#+++++",
      "..#+++++",
      "..#+++++",
      "..#+++++",
      "..#+++++",
      "..#++#++",
      "..#+#.#+",
      "..##...#",
      "........",
      "........",
  });
    case 46:  // knight with shield and sword
      return Art({
          "................",
          "......####......",
          ".....######.....",
          "....########....",
          "....#--##--#....",
          "....########....",
          "....########....",
          ".....######.....",
          "..............#.",
          "....++++++++..#.",
          ".#####++++++..#.",
          ".#-#-#++++++++#.",
          ".#---#+++++++##.",
          ".#-#-#++++++..#.",
          ".#####++++++....",
          "..###.++++++....",
          "...#..++++++....",
          "......++..++....",
          "......++..++....",
          "......++..++....",
          "......++..++....",
          ".....###..###...",
          ".....###..###...",
          "................",
      });
    case 56:  // snowman
      return MirroredArt({
      "........",
      ".....---",
      ".....---",
      ".....---",
      "...-----",
      "......##",
      ".....###",
      ".....#-#",
      ".....###",
      ".....##-",
      "......##",
      ".....###",
      "....####",
      "...####-",
      "...#####",
      "..#####-",
      "..######",
      "..#####-",
      "..######",
      "...#####",
      "....####",
      ".....###",
      "........",
      "........",
  });
    case 80:  // wizard
      return Art({
          "........--......",
          ".......---......",
          "......----......",
          "......--#--.....",
          ".....-------....",
          ".....--#----....",
          "....---------...",
          "..-------------.",
          "......++++......",
          ".....+-++-+.....",
          ".....++++++.....",
          ".....+####+.....",
          "......####......",
          ".....--####--...",
          "....---####---..",
          "...----####----.",
          "...---######---.",
          "....--######--..",
          ".....########...",
          ".....########...",
          "....##########..",
          "....##########..",
          "...####....####.",
          "................",
      });
    default:
      throw std::logic_error("no character picture for this sprite");
  }
}

Picture GemPicture() {
  return MirroredArt({
      "........",
      "........",
      "....####",
      "...#++#+",
      "..#++#++",
      ".#######",
      ".#+++#++",
      "..#++#++",
      "...#++#+",
      "....#+#+",
      ".....#+#",
      "......#+",
      ".......#",
      "........",
      "........",
      "........",
  });
}

Picture ItemPicture(int itemType) {
  switch (itemType) {
    case 0:  // key
      return Art({
          "................",
          "................",
          "...####.........",
          "..#----#........",
          ".#--..--#.......",
          ".#-....-########",
          ".#-....-########",
          ".#--..--#..#.##.",
          "..#----#...#.##.",
          "...####.........",
          "................",
          "................",
          "................",
          "................",
          "................",
          "................",
      });
    case 1:  // heart
      return MirroredArt({
      "........",
      "........",
      "..####..",
      ".#++++#.",
      "#++++++#",
      "#+#+++++",
      "#+++++++",
      "#+++++++",
      ".#++++++",
      "..#+++++",
      "...#++++",
      "....#+++",
      ".....#++",
      "......#+",
      ".......#",
      "........",
  });
    case 2:  // star
      return MirroredArt({
      "........",
      ".......#",
      "......#+",
      "......#+",
      ".....#++",
      "######++",
      ".#++++++",
      "..#+++++",
      "...#++++",
      "...#++++",
      "..#+++##",
      "..#++#..",
      ".#++#...",
      ".#+#....",
      ".##.....",
      "........",
  });
    case 3:  // bell
      return MirroredArt({
      "........",
      ".......#",
      "......##",
      ".....#++",
      "....#+++",
      "....#+++",
      "...#++++",
      "...#++++",
      "...#++++",
      "..#+++++",
      ".#++++++",
      ".#######",
      "......#-",
      ".......#",
      "........",
      "........",
  });
    case 4:  // flask
      return MirroredArt({
      "........",
      "....####",
      ".....#--",
      ".....#--",
      ".....#--",
      "....#---",
      "...#----",
      "..#-----",
      ".#++++++",
      ".#++++++",
      ".#++++++",
      ".#++++++",
      "..#+++++",
      "...#####",
      "........",
      "........",
  });
    case 5:  // ring
      return MirroredArt({
      "........",
      "........",
      ".....###",
      "....#+++",
      "...#++##",
      "..#++#..",
      "..#+#...",
      "..#+#...",
      "..#+#...",
      "..#++#..",
      "...#++##",
      "....#+++",
      ".....###",
      "........",
      "........",
      "........",
  });
    default:
      throw std::logic_error("no picture for this item type");
  }
}

// A numbered block: the sprite's index in hexadecimal, under a rounded top
// when the sprite is tall.
Picture NumberedSpritePicture(int sprite, std::uint8_t size) {
  Picture number = NumberPicture(sprite, 0, 2);
  if (size != kTallSprite) return number;
  Picture top = MirroredArt({
      "........",
      "......--",
      "....----",
      "...-----",
      "..------",
      "..------",
      ".-------",
      ".-------",
  });
  return Stacked(top, number);
}

Picture PlatformPicture() {
  return MirroredArt({
      "########",
      "#+++++++",
      "#+------",
      "#+------",
      "#+------",
      "#+------",
      "#+++++++",
      "########",
  });
}

std::uint8_t SizeOfSprite(int sprite) {
  if (IsCharacterSprite(sprite)) return kTallSprite;
  if (sprite == kCollectibleSprite || DrawnItemTypeOf(sprite) >= 0) return kSquareSprite;
  if (sprite >= kFirstFlatSprite) return kFlatSprite;
  return sprite % 2 == 0 ? kTallSprite : kSquareSprite;
}

Picture PictureOfSprite(int sprite) {
  if (IsCharacterSprite(sprite)) return CharacterPicture(sprite);
  if (sprite == kCollectibleSprite) return GemPicture();
  if (const int type = DrawnItemTypeOf(sprite); type >= 0) return ItemPicture(type);
  std::uint8_t size = SizeOfSprite(sprite);
  if (size == kFlatSprite) return PlatformPicture();
  return NumberedSpritePicture(sprite, size);
}

// The sprite pattern area as it fills up: a cell that is already there, as it
// is or mirrored, is shared rather than stored again.
class SpritePatternPool {
 public:
  // The pattern index for `cell`, and whether it is drawn mirrored.
  std::pair<std::uint8_t, bool> place(const Pattern& cell) {
    Pattern mirrored = MirrorOf(cell);
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
      if (patterns_[i] == cell) return {static_cast<std::uint8_t>(i), false};
    }
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
      if (patterns_[i] == mirrored) return {static_cast<std::uint8_t>(i), true};
    }
    if (patterns_.size() == static_cast<std::size_t>(kPatternCount)) {
      throw std::logic_error("sprite pictures need more than 256 patterns");
    }
    patterns_.push_back(cell);
    return {static_cast<std::uint8_t>(patterns_.size() - 1), false};
  }
  const std::vector<Pattern>& patterns() const { return patterns_; }

 private:
  std::vector<Pattern> patterns_;
};

void WriteSpriteGraphics(Bytes& image) {
  SpritePatternPool pool;
  Bytes table;
  std::size_t lastRecord = 0;
  for (int sprite = 0; sprite < kSpriteCount; ++sprite) {
    std::uint8_t size = SizeOfSprite(sprite);
    lastRecord = table.size();
    int width = size >> 4;
    int height = size & 0x0F;
    Picture picture = PictureOfSprite(sprite);
    if (picture.width != 8 * width || picture.height != 8 * height) {
      throw std::logic_error("sprite picture does not match its size");
    }
    // The low bits stand in for the game's palette choice; only the high four
    // bits decide how a pair is drawn.
    auto palette = static_cast<std::uint8_t>(sprite & kPaletteMask);
    table.push_back(size);
    // Pairs go two cells to a row, left to right, top to bottom.
    for (int j = 0; j < width * height; ++j) {
      auto [pattern, mirrored] = pool.place(PatternOfCell(picture, j % 2, j / 2));
      table.push_back(pattern);
      table.push_back(static_cast<std::uint8_t>((mirrored ? kMirrored : 0) | palette));
    }
  }
  // Every record's size byte is followed by twelve bytes read whatever its
  // size, and all of them must stay clear of the metatile table.
  if (kSpriteTableOffset + std::max(table.size(), lastRecord + 1 + kBytesReadPerRecord) >
      kMetatileTableOffset) {
    throw std::logic_error("sprite definition table runs into the metatile table");
  }
  std::copy(table.begin(), table.end(), image.begin() + kSpriteTableOffset);
  // Patterns no sprite uses stay blank, so the graphics never depend on the seed.
  const std::vector<Pattern>& patterns = pool.patterns();
  for (int i = 0; i < kPatternCount; ++i) {
    Pattern p =
        static_cast<std::size_t>(i) < patterns.size() ? patterns[static_cast<std::size_t>(i)] : Pattern{};
    std::copy(p.begin(), p.end(), image.begin() + SpritePatternOffset(i));
  }
}

// ---------------------------------------------------------------------------
// Levels

inline constexpr int kHorizontalWidth = 32;
inline constexpr int kVerticalWidth = 16;
inline constexpr int kStoreyHeight = 5;  // a floor every five rows
inline constexpr int kStairSteps = 4;

inline constexpr int kCharacterCount = kFirstCollectible;
inline constexpr int kCollectibleCount = kFirstItem - kFirstCollectible;
inline constexpr int kItemCount = kObjectCount - kFirstItem;
inline constexpr int kTuneCount = 3;

class LevelMap {
 public:
  explicit LevelMap(int width) : width_(width), height_(kLevelTileCount / width) { cells_.fill(kSpace); }
  int width() const { return width_; }
  int height() const { return height_; }
  std::uint8_t at(int x, int y) const { return cells_[static_cast<std::size_t>(y * width_ + x)]; }
  void put(int x, int y, std::uint8_t tile) {
    if (x >= 0 && x < width_ && y >= 0 && y < height_)
      cells_[static_cast<std::size_t>(y * width_ + x)] = tile;
  }
  const std::array<std::uint8_t, kLevelTileCount>& cells() const { return cells_; }

 private:
  int width_;
  int height_;
  std::array<std::uint8_t, kLevelTileCount> cells_{};
};

// Rows of the floors, bottom first: the bottom row itself, then one every
// storey up to the one under the ceiling.
std::vector<int> FloorRows(const LevelMap& map) {
  std::vector<int> rows;
  for (int y = map.height() - 1; y >= kStoreyHeight - 1; y -= kStoreyHeight) rows.push_back(y);
  return rows;
}

struct Piece {
  int dx;
  int dy;
  std::uint8_t tile;
};
using Shape = std::vector<Piece>;

inline constexpr int kPlacementAttempts = 24;

// Puts `shape` at the first of a few random spots, drawn from `spot`, where
// every cell of it is open space; a crowded room simply goes without.
template <typename SpotFunction>
void PlaceInSpace(LevelMap& map, const Shape& shape, SpotFunction spot) {
  for (int attempt = 0; attempt < kPlacementAttempts; ++attempt) {
    const std::pair<int, int> at = spot();
    const int x = at.first;
    const int y = at.second;
    bool open = std::all_of(shape.begin(), shape.end(), [&](const Piece& p) {
      int cx = x + p.dx;
      int cy = y + p.dy;
      return cx >= 0 && cx < map.width() && cy >= 0 && cy < map.height() && map.at(cx, cy) == kSpace;
    });
    if (!open) continue;
    for (const Piece& p : shape) map.put(x + p.dx, y + p.dy, p.tile);
    return;
  }
}

// A frame of walls on a floor, storeys with stairs between them, pipes from
// the ceiling and on the floors, doors, and a few odd tiles.
LevelMap BuildMap(int width, Random& random) {
  LevelMap map(width);
  const int w = map.width();
  const int h = map.height();
  const std::vector<int> floors = FloorRows(map);
  const int floorCount = static_cast<int>(floors.size());
  auto anyFloor = [&] { return floors[static_cast<std::size_t>(random.below(floorCount))]; };

  for (int x = 0; x < w; ++x) {
    map.put(x, 0, kWall);
    map.put(x, h - 1, kFloor);
  }
  for (std::size_t i = 1; i < floors.size(); ++i) {
    for (int x = 1; x < w - 1; ++x) map.put(x, floors[i], kFloorSurface);
  }
  for (int y = 0; y < h; ++y) {
    map.put(0, y, kWall);
    map.put(w - 1, y, kWall);
  }

  // Stairs from every floor up to the one above, with an opening at the top.
  for (std::size_t i = 0; i + 1 < floors.size(); ++i) {
    int bottom = floors[i];
    int top = floors[i + 1];
    bool rising = random.below(2) == 0;
    int start = rising ? random.between(2, w - 2 - kStairSteps - 1) : random.between(kStairSteps + 2, w - 3);
    int step = rising ? 1 : -1;
    for (int k = 0; k < kStairSteps; ++k) {
      map.put(start + step * k, bottom - 1 - k, rising ? kStairsRight : kStairsLeft);
    }
    map.put(start + step * (kStairSteps - 1), top, kSpace);
    map.put(start + step * kStairSteps, top, kSpace);
  }

  // A pipe hanging from the ceiling of the top storey.
  PlaceInSpace(map, {{0, 0, kPipeVertical}, {0, 1, kPipeFacingDown}}, [&] {
    return std::pair{random.between(2, w - 3), 1};
  });

  // Under a floor, a pipe bent down at both ends.
  int span = random.between(3, 4);
  Shape bent{{0, 0, kElbowFirst},
             {span, 0, kElbowFirst + 1},
             {0, 1, kPipeVertical},
             {0, 2, kPipeFacingDown},
             {span, 1, kPipeFacingDown}};
  for (int x = 1; x < span; ++x) bent.push_back({x, 0, kPipeHorizontal});
  PlaceInSpace(map, bent, [&] {
    int ceiling = floors[static_cast<std::size_t>(1 + random.below(floorCount - 1))];
    return std::pair{random.between(1, w - 2 - span), ceiling + 1};
  });

  // On a floor, a U of pipe with both ends facing up.
  span = random.between(2, 3);
  Shape cup{
      {0, 0, kElbowFirst + 2}, {span, 0, kElbowFirst + 3}, {0, -1, kPipeFacingUp}, {span, -1, kPipeFacingUp}};
  for (int x = 1; x < span; ++x) cup.push_back({x, 0, kPipeHorizontal});
  PlaceInSpace(map, cup, [&] { return std::pair{random.between(1, w - 2 - span), anyFloor() - 1}; });

  // Doors stand on the floors.
  int doors = random.between(1, 3);
  for (int i = 0; i < doors; ++i) {
    auto door = static_cast<std::uint8_t>(kDoorFirst + random.below(kDoorCount));
    PlaceInSpace(map, {{0, 0, door}}, [&] { return std::pair{random.between(1, w - 2), anyFloor() - 1}; });
  }

  // A few tiles without a set meaning, in open space.
  int odd = random.between(2, 5);
  for (int i = 0; i < odd; ++i) {
    auto tile = static_cast<std::uint8_t>(0x40 + random.below(0xC0));
    if (tile >= kDoorFirst && tile < kDoorFirst + kDoorCount)
      tile = static_cast<std::uint8_t>(tile + kDoorCount);
    PlaceInSpace(map, {{0, 0, tile}}, [&] {
      return std::pair{random.between(1, w - 2), random.between(1, h - 2)};
    });
  }
  return map;
}

void PutPosition(Bytes& record, int at, int column, int row) {
  record[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(column);
  record[static_cast<std::size_t>(at + 1)] = static_cast<std::uint8_t>(row);
}

// Objects inside the frame: characters standing on floors, collectibles
// anywhere in the room, items on floors or in the air, never two in one cell
// (the game's rules, which `check` enforces). Objects past each group's count
// stay absent (column 0, row 0).
Bytes BuildObjects(int level, const LevelMap& map, bool vertical, Random& random) {
  Bytes record(kLevelObjectBytes, 0);
  record[0] = vertical ? 1 : 0;
  record[1] = static_cast<std::uint8_t>(level % kTuneCount);
  const std::vector<int> floors = FloorRows(map);
  auto standingRow = [&] {
    return floors[static_cast<std::size_t>(random.below(static_cast<int>(floors.size())))] - 1;
  };
  auto column = [&] { return random.between(1, map.width() - 2); };
  // An object whose cell is taken moves right along its row to the next free
  // cell (wrapping inside the frame), so that no other draw changes.
  std::vector<bool> taken(static_cast<std::size_t>(map.width() * map.height()), false);
  auto place = [&](int at, int c, int r) {
    const int inner = map.width() - 2;
    for (int step = 0; step < inner; ++step) {
      const int tryColumn = 1 + (c - 1 + step) % inner;
      const auto cell = static_cast<std::size_t>(r * map.width() + tryColumn);
      if (taken[cell]) continue;
      taken[cell] = true;
      PutPosition(record, at, tryColumn, r);
      return;
    }
  };

  // Each position draws its row before its column.
  int characters = random.between(3, kCharacterCount);
  for (int k = 0; k < characters; ++k) {
    const int r = standingRow();
    place(kObjectTable[k].offset, column(), r);
  }

  int collectibles = random.between(2, kCollectibleCount);
  for (int k = 0; k < collectibles; ++k) {
    const int r = random.between(1, map.height() - 2);
    place(kObjectTable[kFirstCollectible + k].offset, column(), r);
  }

  for (int k = 0; k < kItemCount; ++k) {
    int at = kObjectTable[kFirstItem + k].offset;
    if (random.below(5) != 0) {
      const int r = random.below(2) == 0 ? standingRow() : random.between(1, map.height() - 2);
      place(at, column(), r);
    }
    // Every type turns up across the levels, whatever the seed.
    record[static_cast<std::size_t>(at + kItemTypeByte)] =
        static_cast<std::uint8_t>((kItemCount * level + k) % kItemTypeCount);
    record[static_cast<std::size_t>(at + kItemExtraByte)] = random.byte();
  }
  return record;
}

void WriteLevels(Bytes& image, std::uint32_t seed) {
  for (int level = 0; level < kLevelCount; ++level) {
    Random random((std::uint64_t{seed} << 32) | static_cast<std::uint32_t>(level + 1));
    bool vertical = level % 4 == 3;
    LevelMap map = BuildMap(vertical ? kVerticalWidth : kHorizontalWidth, random);
    std::copy(map.cells().begin(), map.cells().end(), image.begin() + TileMapOffset(level));
    Bytes record = BuildObjects(level, map, vertical, random);
    std::copy(record.begin(), record.end(), image.begin() + ObjectRecordOffset(level));
  }
}

}  // namespace

std::vector<std::uint8_t> MakeSampleImage(const SampleOptions& options) {
  Bytes image(kImageSize);
  Random filler(std::uint64_t{options.seed} << 32);
  for (auto& b : image) b = filler.byte();

  const std::uint8_t header[kHeaderSize] = {'N', 'E', 'S', 0x1A, kProgramBanks, kPatternBanks, kMapperFlags};
  std::copy(std::begin(header), std::end(header), image.begin());
  for (RomOffset i = 0; i < kTileMapGapSize; ++i)
    image[kTileMapGapStart + i] = static_cast<std::uint8_t>(kGapMarker[i % 16]);

  WriteBackgroundGraphics(image);
  WriteSpriteGraphics(image);
  WriteLevels(image, options.seed);
  image[kStartLevelOffset] = kSampleStartLevel;
  std::copy(std::begin(kProgram), std::end(kProgram), image.begin() + kProgramOffset);
  return image;
}

}  // namespace trinket::sample
