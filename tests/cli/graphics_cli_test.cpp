// trinket-cli graphics and find, run as a user runs them: the three files
// export writes, export then import as the identity on whole files for kind
// and hostile images, edits made the way a paint program, Tiled or a text
// editor makes them changing exactly the bytes they stand for, pictures
// rewritten by ImageMagick, and refusals that leave the image untouched.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <filesystem>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>

#include "graphics/game_graphics.h"
#include "interop/project/graphics_files.h"
#include "interop/tiled/tiled_writer.h"
#include "rom/rom_layout.h"
#include "sample_image.h"
#include "support/png_bytes.h"
#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket::test {
namespace {

namespace fs = std::filesystem;

// 16 patterns across and 32 down, 8 x 8 pixels each, which gives the sheet of 128 x 256 pixels.
// Patterns 0 to 255 are the sprite half, 256 to 511 the background half.
constexpr int kSheetPatterns = 512;
// A pattern takes 16 bytes, so the background half starts 256 x 16 = 0x1000 bytes later, at
// 0x11010.
constexpr RomOffset kPatternBase = 0x10010;  // sprite patterns, then background patterns
// The position is the pixel value: black is 0 and white is 3. The sheet's colour table must have
// this order.
constexpr std::array<QRgb, 4> kGreys = {0xFF000000u, 0xFF666666u, 0xFFAAAAAAu, 0xFFFFFFFFu};

// Throws rather than returning an empty array, which a comparison could take for an empty file.
// GoogleTest reports the exception as a failure of the running test.
QByteArray ReadFile(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path);
  return f.readAll();
}

void WriteFile(const std::string& path, const QByteArray& bytes) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write " + path);
  }
}

// Pixel (x, y) of pattern n as the two planes give it, written out here
// without the program's code: the low plane's bit plus twice the high one's.
int PixelOf(const Bytes& image, int n, int x, int y) {
  const RomOffset at = kPatternBase + 16 * static_cast<RomOffset>(n);
  // Bytes 0 to 7 of a pattern are the low plane's rows and bytes 8 to 15 the high plane's, with
  // the leftmost pixel in bit 7. If byte 0 is 0x80 and byte 8 is 0x80, pixel (0, 0) is 1 + 2 = 3
  // and the rest of the row is 0.
  const auto bit = [&](int plane) { return (image[at + 8 * plane + y] >> (7 - x)) & 1; };
  return bit(0) + 2 * bit(1);
}

// The 16 bytes of an 8 x 8 block of pixel values, row by row.
Bytes EncodeBlock(const std::array<int, 64>& v) {
  // The reverse of PixelOf. Each row shifts its eight pixels in from the right, so the first ends
  // up in bit 7. A value of 2 puts 0 in the low plane and 1 in the high one. Values must be 0 to
  // 3, as a higher one would spill into neighbouring bits.
  Bytes out(16, 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      out[y] = static_cast<std::uint8_t>((out[y] << 1) | (v[8 * y + x] & 1));
      out[8 + y] = static_cast<std::uint8_t>((out[8 + y] << 1) | (v[8 * y + x] >> 1));
    }
  }
  return out;
}

// The image's pattern data as the sheet should show it: pixel values.
std::vector<int> SheetOf(const Bytes& image) {
  std::vector<int> sheet(128 * 256);
  for (int n = 0; n < kSheetPatterns; ++n) {
    for (int y = 0; y < 8; ++y) {
      // Pattern n stands in column n mod 16 and row n div 16. Pattern 401, background pattern
      // 0x91, is in column 1 and row 25, so its top-left pixel is (8, 200).
      for (int x = 0; x < 8; ++x) sheet[128 * (8 * (n / 16) + y) + 8 * (n % 16) + x] = PixelOf(image, n, x, y);
    }
  }
  return sheet;
}

// The size bytes of a random image make sprite records of every length,
// which run through the metatile table into the pattern data; every byte
// value stands in the metatile table.
Bytes HostileGraphicsImage() {
  ImageBuilder image(kImageSize, 77);
  for (int i = 0; i < 256; ++i) {
    // The cast wraps at 256: map tile 63 holds 252 to 255 and map tile 64 starts again at 0. Each
    // byte value therefore occurs four times in the table's 1024 bytes.
    image.metatile(i, static_cast<std::uint8_t>(4 * i), static_cast<std::uint8_t>(4 * i + 1),
                   static_cast<std::uint8_t>(4 * i + 2), static_cast<std::uint8_t>(4 * i + 3));
  }
  return image.bytes();
}

// Every record 15 x 15 cells: the table runs past the end of the file.
Bytes RunawaySpritesImage(std::size_t size) {
  ImageBuilder image(size, 31);
  // A size byte of 0xFF means 15 x 15 = 225 pairs of two bytes, so a record is 1 + 450 = 451 bytes
  // long and the next size byte lies that far on. The loop stops at the file's end, which may cut
  // the last record short.
  for (RomOffset p = kSpriteTableOffset; p < size; p += 451) image.set(p, 0xFF);
  return image.bytes();
}

// The image comes from a function, so it is built when its test runs and not while the tests are
// being registered. The name becomes part of the test's name, where GoogleTest allows only
// letters, digits and underscores.
struct ImageCase {
  const char* name;
  std::function<Bytes()> make;
};

// Each test gets its own temporary image, and the art folder lies beside it. Nothing is exported
// until a test calls exportArt. The members are public because the free helpers and the Refusal
// functions below work on the fixture from outside.
class GraphicsFiles : public ::testing::Test {
 public:
  explicit GraphicsFiles(const Bytes& bytes = sample::MakeSampleImage()) : image_(bytes) {}

  const std::string& image() const { return image_.path(); }
  std::string file(const std::string& name) const { return (fs::path(image_.directory()) / name).string(); }
  std::string dir() const { return file("art"); }
  std::string art(const std::string& name) const { return (fs::path(dir()) / name).string(); }

  // An ASSERT here returns from this method only, so the calling test is marked as failed but runs
  // on.
  void exportArt() {
    const RunResult r = RunCli({"graphics", "export", image(), "-o", dir()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.err, "");
  }
  // Hands the result back unjudged, since tests of refusals use it as well as tests of imports
  // that succeed.
  RunResult importArt(const std::vector<std::string>& more = {}, const RunOptions& options = {}) {
    std::vector<std::string> args{"graphics", "import", image(), dir()};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args, options);
  }
  // Only the named files stay in the folder.
  void keepOnly(const std::set<std::string>& names) {
    // The import takes whichever of the files are there, so a folder cut down to one file ties
    // every changed byte to that file. An empty set empties the folder, ready for files a test
    // writes itself.
    for (const auto& entry : fs::directory_iterator(dir())) {
      if (names.count(entry.path().filename().string()) == 0) fs::remove_all(entry.path());
    }
  }

  TempFile image_;
};

// Export, then import: the identity on the whole file, for images kind and
// hostile, and the same files every time.
class GraphicsRoundTrip : public ::testing::TestWithParam<ImageCase> {};

TEST_P(GraphicsRoundTrip, ExportThenImportLeavesEveryByteAndExportsTheSameFilesAgain) {
  const Bytes before = GetParam().make();
  TempFile image(before);
  const std::string dir = (fs::path(image.directory()) / "art").string();
  const RunResult exported = RunCli({"graphics", "export", image.path(), "-o", dir});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  std::map<std::string, QByteArray> first;
  // Kept in memory to be compared with the second export, after the import has had its chance to
  // change the image.
  for (const char* name : {"patterns.png", "map-tiles.tmx", "sprites.json"}) first[name] = ReadFile(dir + "/" + name);

  const RunResult dry = RunCli({"graphics", "import", image.path(), dir, "--dry-run", "--json"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  const QJsonObject changes = QJsonDocument::fromJson(QByteArray::fromStdString(dry.out)).object();
  // The dry run has to list no changed byte while still naming all three files; without the second
  // check, an import that overlooked a file would pass too.
  EXPECT_TRUE(changes["bytes"].toArray().isEmpty()) << dry.out;
  EXPECT_EQ(changes["files"].toArray().size(), 3);

  // Some of these images have no iNES header or another size: --force writes into them.
  const RunResult imported = RunCli({"graphics", "import", image.path(), dir, "--force"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(image.read(), before);

  // A second folder, because an export into the first would be refused without --force. The files
  // must match byte for byte, so nothing in them may depend on the time, the folder or the run.
  const std::string again = (fs::path(image.directory()) / "again").string();
  ASSERT_EQ(RunCli({"graphics", "export", image.path(), "-o", again}).exitCode, 0);
  for (const auto& [name, bytes] : first) EXPECT_EQ(ReadFile(again + "/" + name), bytes) << name;
}

// The short file ends inside the pattern data: 0x11800 - 0x10010 = 0x17F0 bytes, which is 383 of
// the 512 patterns. Both the export and the import have to cope with the 129 that are not there.
INSTANTIATE_TEST_SUITE_P(
    Images, GraphicsRoundTrip,
    ::testing::Values(ImageCase{"sample", [] { return sample::MakeSampleImage(); }},
                      ImageCase{"hostile", HostileGraphicsImage},
                      ImageCase{"runaway_sprite_table", [] { return RunawaySpritesImage(kImageSize); }},
                      ImageCase{"short_file", [] { return RunawaySpritesImage(0x11800); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GraphicsFiles, PatternsPngIsTheSheetOfThePatternDataInTheEditorsGreys) {
  exportArt();
  const QImage sheet(QString::fromStdString(art("patterns.png")));
  ASSERT_EQ(sheet.size(), QSize(128, 256));
  // pixelIndex below needs an indexed picture, and the colour table is compared in order, because
  // the right colours under other indices would be another sheet.
  ASSERT_EQ(sheet.format(), QImage::Format_Indexed8);
  EXPECT_EQ(sheet.colorTable(), QList<QRgb>(kGreys.begin(), kGreys.end()));
  const std::vector<int> expected = SheetOf(image_.read());
  for (int y = 0; y < 256; ++y) {
    // ASSERT stops at the first wrong pixel; EXPECT could print 32768 failures.
    for (int x = 0; x < 128; ++x) ASSERT_EQ(sheet.pixelIndex(x, y), expected[128 * y + x]) << x << "," << y;
  }
}

// A seeded set of pixel edits, saved by Qt as a paint program would save
// them, changes exactly the bytes an encoding of those pixels gives.
TEST_F(GraphicsFiles, PixelEditsChangeExactlyTheBytesOfTheirPatterns) {
  exportArt();
  keepOnly({"patterns.png"});
  QImage sheet(QString::fromStdString(art("patterns.png")));
  std::mt19937 random(4711);
  // Follows the sheet pixel for pixel. Where the random edits hit one pixel twice, the last value
  // wins in both places, so the two stay equal.
  std::vector<int> values = SheetOf(image_.read());
  for (int i = 0; i < 300; ++i) {
    const int x = static_cast<int>(random() % 128);
    const int y = static_cast<int>(random() % 256);
    const int v = static_cast<int>(random() % 4);
    // On an indexed picture setPixel takes a palette index, which here is the pixel value itself.
    sheet.setPixel(x, y, static_cast<uint>(v));
    values[128 * y + x] = v;
  }
  ASSERT_TRUE(sheet.save(QString::fromStdString(art("patterns.png")), "PNG"));

  Bytes expected = image_.read();
  for (int n = 0; n < kSheetPatterns; ++n) {
    std::array<int, 64> block{};
    for (int y = 0; y < 8; ++y) {
      // The way back from SheetOf: the block of pattern n is cut out of the sheet. All 512
      // patterns are encoded again, not just the edited ones, so a byte changed outside the edits
      // shows up as well.
      for (int x = 0; x < 8; ++x) block[8 * y + x] = values[128 * (8 * (n / 16) + y) + 8 * (n % 16) + x];
    }
    const Bytes encoded = EncodeBlock(block);
    std::copy(encoded.begin(), encoded.end(), expected.begin() + kPatternBase + 16 * n);
  }
  const RunResult r = importArt();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(image_.read(), expected);
  // Guards against a test that proves nothing: the edits must have changed the image.
  EXPECT_NE(image_.read(), sample::MakeSampleImage());
}

// The same edits, through ImageMagick's conversions to a palette (which
// reorders it), to RGB and to grey, and with black made transparent, import
// to the same bytes as the edited file itself.
TEST_F(GraphicsFiles, ImageMagicksConversionsImportAsTheOriginalDoes) {
  exportArt();
  keepOnly({"patterns.png"});
  QImage sheet(QString::fromStdString(art("patterns.png")));
  // 37 is odd, so the 64 columns all differ and no edit overwrites another. For i = 3 the pixel is
  // (111, 17), since 273 mod 256 is 17, and its value is 3.
  for (int i = 0; i < 64; ++i) sheet.setPixel((i * 37) % 128, (i * 91) % 256, static_cast<uint>(i % 4));
  const std::string edited = file("edited.png");
  ASSERT_TRUE(sheet.save(QString::fromStdString(edited), "PNG"));
  // The edited sheet stays outside the art folder as the source of every conversion, while the
  // folder's own copy is overwritten each time. The import of the unconverted copy sets the bytes
  // that all conversions must reach.
  WriteFile(art("patterns.png"), ReadFile(edited));
  ASSERT_EQ(importArt().exitCode, 0);
  const Bytes expected = image_.read();

  const std::vector<std::vector<std::string>> conversions = {
      {"-type", "Palette"}, {"-type", "TrueColor"}, {"-type", "Grayscale"}, {"PNG8:"}, {"PNG24:"}, {"PNG48:"},
      {"-alpha", "on", "PNG32:"}, {"-transparent", "black", "PNG8:"}};
  for (const auto& how : conversions) {
    // Without going back to the sample, the image would still hold the expected bytes from the
    // import before, and a conversion that imported nothing would pass.
    image_.write(sample::MakeSampleImage());
    std::vector<std::string> args{edited};
    std::string prefix;
    for (const std::string& a : how) {
      // A word ending in a colon is ImageMagick's format prefix and belongs directly before the
      // output name; the others are options that go between input and output. {"-alpha", "on",
      // "PNG32:"} becomes: convert edited.png -alpha on PNG32:<folder>/patterns.png.
      if (a.back() == ':') prefix = a;
      else args.push_back(a);
    }
    args.push_back(prefix + art("patterns.png"));
    const RunResult converted = RunProgram("/usr/bin/convert", args);
    ASSERT_EQ(converted.exitCode, 0) << "ImageMagick's convert is missing or failed: " << converted.err;
    const RunResult r = importArt();
    ASSERT_EQ(r.exitCode, 0) << how.front() << ": " << r.err;
    EXPECT_EQ(image_.read(), expected) << how.front();
  }
}

// A sheet of black and white alone, as a 1-bit palette picture: white is
// pixel value 3 by its colour, though its index is 1.
TEST_F(GraphicsFiles, AOneBitPaletteSheetCountsByItsColours) {
  // No export comes first, so the folder holds only the picture made here.
  fs::create_directories(dir());
  const RunResult converted = RunProgram(
      "/usr/bin/convert", {"-size", "128x256", "xc:black", "-fill", "white", "-draw", "rectangle 0,0 63,127", "-colors",
                           "2", "-type", "Palette", "-define", "png:bit-depth=1", "-define", "png:color-type=3",
                           art("patterns.png")});
  ASSERT_EQ(converted.exitCode, 0) << "ImageMagick's convert is missing or failed: " << converted.err;
  // In a PNG file the 8 bytes of signature are followed by the header chunk's length, type, width
  // and height, 4 bytes each. Byte 24 is then the bit depth.
  ASSERT_EQ(ReadFile(art("patterns.png"))[24], 1) << "not a 1-bit picture";
  Bytes expected = image_.read();
  for (int n = 0; n < kSheetPatterns; ++n) {
    // The rectangle includes its corners, so it is 64 x 128 pixels: the left 8 patterns in each of
    // the first 16 rows, all in the sprite half. Pixel value 3 sets both planes, hence 16 bytes of
    // 0xFF.
    const bool white = n < 256 && n % 16 < 8;
    for (int b = 0; b < 16; ++b) expected[kPatternBase + 16 * n + b] = white ? 0xFF : 0x00;
  }
  const RunResult r = importArt();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(image_.read(), expected);
}

// The gids of the map's one CSV layer.
std::vector<std::uint32_t> CsvGids(const QByteArray& map) {
  // If nothing matches, the captured text is empty and so is the result, which a caller sees by
  // its size. The numbers are read as unsigned 32-bit values because Tiled keeps its flip flags in
  // the top bits.
  static const QRegularExpression data(R"(<data encoding="csv">([^<]*)</data>)");
  const QRegularExpressionMatch m = data.match(QString::fromUtf8(map));
  std::vector<std::uint32_t> gids;
  for (const QString& s : m.captured(1).split(',', Qt::SkipEmptyParts)) gids.push_back(s.trimmed().toUInt());
  return gids;
}

// `gids` must hold 32 x 32 = 1024 entries, row by row. The rest of the map's text stays as it was,
// and no comma follows the last number.
QByteArray WithCsvGids(const QByteArray& map, const std::vector<std::uint32_t>& gids) {
  QStringList rows;
  for (int y = 0; y < 32; ++y) {
    QStringList row;
    for (int x = 0; x < 32; ++x) row.append(QString::number(gids[32 * y + x]));
    rows.append(row.join(','));
  }
  static const QRegularExpression data(R"(<data encoding="csv">[^<]*</data>)");
  return QString::fromUtf8(map).replace(data, "<data encoding=\"csv\">\n" + rows.join(",\n") + "\n</data>").toUtf8();
}

// Quadrants moved and repainted in the map change exactly the metatile
// bytes of those cells: cell (x, y) is quadrant 2 (y mod 2) + x mod 2 of map
// tile 16 (y div 2) + x div 2, showing background pattern gid - 257.
TEST_F(GraphicsFiles, MovedQuadrantsChangeExactlyThoseMetatileBytes) {
  exportArt();
  keepOnly({"map-tiles.tmx"});
  const QByteArray map = ReadFile(art("map-tiles.tmx"));
  std::vector<std::uint32_t> gids = CsvGids(map);
  ASSERT_EQ(gids.size(), 1024u);
  Bytes expected = image_.read();
  // Changes the map and the expected bytes together. For cell (7, 5) the map tile is 16 x 2 + 3 =
  // 35 and the quadrant 2 x 1 + 1 = 3, which is byte 4 x 35 + 3 = 143 of the table. `gid` must be
  // 257 to 512, because gids start at 1 and the 256 sprite patterns come first.
  auto put = [&](int x, int y, std::uint32_t gid) {
    gids[32 * y + x] = gid;
    expected[kMetatileTableOffset + 4 * (16 * (y / 2) + x / 2) + 2 * (y % 2) + x % 2] =
        static_cast<std::uint8_t>(gid - 257);
  };
  // Both gids are read before either cell is written, or the swap would copy one of them to both
  // places.
  const std::uint32_t a = gids[32 * 5 + 7];
  const std::uint32_t b = gids[32 * 30 + 31];
  put(7, 5, b);    // swapped with the last map tile's bottom-right quadrant
  put(31, 30, a);
  put(0, 0, 257 + 0xFF);
  put(12, 13, 257 + 0x42);
  WriteFile(art("map-tiles.tmx"), WithCsvGids(map, gids));

  const RunResult dry = importArt({"--dry-run", "--json"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(image_.read(), sample::MakeSampleImage());
  const RunResult r = importArt();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(image_.read(), expected);
  EXPECT_NE(expected, sample::MakeSampleImage());
}

// Flipping one sprite part in the JSON changes that attribute byte alone.
TEST_F(GraphicsFiles, AnAttributeFlipChangesExactlyThatByte) {
  exportArt();
  keepOnly({"sprites.json"});
  QJsonObject doc = QJsonDocument::fromJson(ReadFile(art("sprites.json"))).object();
  QJsonArray sprites = doc["sprites"].toArray();
  ASSERT_EQ(sprites.size(), 90);
  // Qt's JSON objects and arrays are values, so each level taken out here is a copy. The change
  // reaches the file only because pair, pairs, record and sprites are put back one after the
  // other, from the inside out.
  QJsonObject record = sprites[7].toObject();
  QJsonArray pairs = record["pairs"].toArray();
  ASSERT_GE(pairs.size(), 2);
  QJsonObject pair = pairs[1].toObject();
  pair["flip_horizontal"] = !pair["flip_horizontal"].toBool();
  pairs[1] = pair;
  record["pairs"] = pairs;
  sprites[7] = record;
  doc["sprites"] = sprites;
  WriteFile(art("sprites.json"), QJsonDocument(doc).toJson());

  // The offset is written as text with a 0x prefix, which toUInt accepts in base 16.
  const RomOffset offset = static_cast<RomOffset>(record["offset"].toString().toUInt(nullptr, 16));
  Bytes expected = image_.read();
  // A record is its size byte followed by two bytes for each pair, pattern and then attribute. The
  // attribute of pair 1 is at 1 + 2 + 1 = 4, the offset expected further down, and 0x40 is its
  // horizontal flip bit.
  expected[offset + 1 + 2 * 1 + 1] ^= 0x40;
  const RunResult r = importArt();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("sprite records (1): 7"), std::string::npos) << r.out;
  EXPECT_EQ(Differences(expected, image_.read()), std::vector<RomOffset>{});
  EXPECT_EQ(Differences(sample::MakeSampleImage(), image_.read()), std::vector<RomOffset>{offset + 4});
}

// The map in either format and every layer encoding, with its tileset
// embedded or in a file of its own in a folder beside it, as Tiled may save
// it: each gives the same metatile bytes.
TEST_F(GraphicsFiles, TheMapInEveryFormImportsTheSameBytes) {
  exportArt();
  keepOnly({});
  Bytes expected = image_.read();
  MetatileTable table{};
  for (int i = 0; i < 256; ++i) {
    for (int q = 0; q < 4; ++q) {
      // Wraps at 256: map tile 40, quadrant 3 gets 280 + 183 = 463, which is 207. The four
      // quadrants of a map tile always differ, so a mix-up in their order would show.
      table[i][q] = static_cast<std::uint8_t>(i * 7 + q * 61);
      expected[kMetatileTableOffset + 4 * i + q] = table[i][q];
    }
  }
  using interop::LayerEncoding;
  using interop::TiledFormat;
  struct Form {
    TiledFormat format;
    LayerEncoding encoding;
    bool externalTileset;
  };
  const Form forms[] = {{TiledFormat::Xml, LayerEncoding::Xml, false},        {TiledFormat::Xml, LayerEncoding::Base64, true},
                        {TiledFormat::Xml, LayerEncoding::Base64Zlib, false}, {TiledFormat::Xml, LayerEncoding::Base64Gzip, true},
                        {TiledFormat::Json, LayerEncoding::Csv, true},        {TiledFormat::Json, LayerEncoding::Base64Zstd, false}};
  for (const Form& f : forms) {
    SCOPED_TRACE(interop::LayerEncodingName(f.encoding).toStdString() + (f.format == TiledFormat::Xml ? " tmx" : " tmj"));
    image_.write(sample::MakeSampleImage());
    // A .tmx left over from an earlier form would lie beside the new .tmj, and the import refuses
    // a folder that holds both.
    keepOnly({});
    interop::TiledMap map = interop::MapTilesMap(table);
    if (f.externalTileset) {
      fs::create_directories(art("sets"));
      interop::Tileset tileset = map.tilesets[0].embedded;
      // Tiled reads an image path relative to the file that names it, so from sets/ the picture is
      // one folder up. No patterns.png is there at all in this test; the import has to manage with
      // the map and its tileset.
      tileset.image.source = "../patterns.png";
      WriteFile(art("sets/patterns.tsj"), interop::WriteTilesetFile(tileset, TiledFormat::Json));
      map.tilesets[0].source = "sets/patterns.tsj";
    }
    const std::string name = f.format == TiledFormat::Xml ? "map-tiles.tmx" : "map-tiles.tmj";
    WriteFile(art(name), interop::WriteMap(map, f.format, f.encoding));
    const RunResult r = importArt();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(image_.read(), expected);
  }
}

// `spoil` gets the fixture after the export and damages its files; `says` is a part of the error
// output that the import must then give.
struct Refusal {
  const char* name;
  std::function<void(GraphicsFiles&)> spoil;
  const char* says;
};

// TEST_P needs a parameter, and WithParamInterface adds one to a fixture that is already a Test,
// so all of GraphicsFiles' helpers remain usable.
class RefusedGraphics : public GraphicsFiles, public ::testing::WithParamInterface<Refusal> {};

// The sheet built byte by byte: 8-bit indices 0..3 in turn.
PngPicture Sheet8() {
  PngPicture p;
  p.width = 128;
  p.height = 256;
  // Colour type 3 is PNG's palette picture, so the samples are indices. As 128 is a multiple of 4,
  // each row starts again at 0 and pixel (2, 0) is the first with index 2.
  p.colourType = 3;
  for (std::uint32_t i = 0; i < 128 * 256; ++i) p.samples.push_back(static_cast<int>(i % 4));
  return p;
}
// The length is passed along because the bytes contain zeros, at which a plain C string would end.
QByteArray Q(const PngBytes& b) { return QByteArray(b.data(), static_cast<qsizetype>(b.size())); }

QImage Sheet(QImage::Format format, int width = 128, int height = 256) {
  QImage image(width, height, format);
  // Gives a sheet of pixel value 0 throughout. The number passed to fill is an index in an indexed
  // picture but a raw pixel in the other formats, where 0 would have alpha 0 under ARGB32; the
  // QColor makes opaque black.
  if (format == QImage::Format_Indexed8) {
    image.setColorTable(QList<QRgb>(kGreys.begin(), kGreys.end()));
    image.fill(0u);
  } else {
    image.fill(QColor(0, 0, 0));
  }
  return image;
}

void SaveSheet(GraphicsFiles& t, const QImage& image) {
  ASSERT_TRUE(image.save(QString::fromStdString(t.art("patterns.png")), "PNG"));
}

// Returns the changed map and writes nothing. It reads the file each time, so a change made to the
// file earlier is kept.
QByteArray EditedMap(GraphicsFiles& t, const std::function<void(std::vector<std::uint32_t>&)>& edit) {
  const QByteArray map = ReadFile(t.art("map-tiles.tmx"));
  std::vector<std::uint32_t> gids = CsvGids(map);
  edit(gids);
  return WithCsvGids(map, gids);
}

void EditSprites(GraphicsFiles& t, const std::function<void(QJsonArray&)>& edit) {
  QJsonObject doc = QJsonDocument::fromJson(ReadFile(t.art("sprites.json"))).object();
  QJsonArray sprites = doc["sprites"].toArray();
  edit(sprites);
  doc["sprites"] = sprites;
  WriteFile(t.art("sprites.json"), QJsonDocument(doc).toJson());
}

// `record` and `pair` count from 0 and must exist. The value may be of any JSON type, which lets
// the refusal cases put a number where a flag belongs.
void EditPair(QJsonArray& sprites, int record, int pair, const char* key, const QJsonValue& value) {
  QJsonObject r = sprites[record].toObject();
  QJsonArray pairs = r["pairs"].toArray();
  QJsonObject p = pairs[pair].toObject();
  p[key] = value;
  pairs[pair] = p;
  r["pairs"] = pairs;
  sprites[record] = r;
}

TEST_P(RefusedGraphics, LeavesTheImageByteForByteAndSaysWhy) {
  exportArt();
  // A good edit beside the bad one: nothing of it may be written either.
  EditSprites(*this, [](QJsonArray& s) { EditPair(s, 0, 0, "flip_vertical", true); });
  // The damage comes after the good edit. Cases that change sprites.json again start from the file
  // as it now stands, so the good edit is still in it.
  GetParam().spoil(*this);
  const Bytes before = image_.read();
  const RunResult r = importArt();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
  // A refused import reports on the error output alone; a summary of changes here would suggest
  // that something had been done.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("libpng"), std::string::npos) << "a library's own text reached the user: " << r.err;
  EXPECT_EQ(image_.read(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedGraphics,
    ::testing::Values(
        Refusal{"sheet_of_another_size", [](GraphicsFiles& t) { SaveSheet(t, Sheet(QImage::Format_Indexed8, 128, 128)); },
                "128 x 128 pixels, not the 128 x 256"},
        Refusal{"palette_index_above_3",
                [](GraphicsFiles& t) {
                  QImage s = Sheet(QImage::Format_Indexed8);
                  // The palette has to grow first, since Qt does not set a pixel to an index
                  // outside the colour table.
                  s.setColorCount(5);
                  s.setColor(4, qRgb(1, 2, 3));
                  s.setPixel(9, 200, 4);
                  SaveSheet(t, s);
                },
                "pixel 9, 200 (background pattern 0x91) has palette index 4"},
        Refusal{"rgb_colour_not_grey",
                [](GraphicsFiles& t) {
                  QImage s = Sheet(QImage::Format_RGB32);
                  // Two wrong pixels side by side, of which the message must name the first. Row 9
                  // is in the second row of patterns, hence sprite pattern 0x10.
                  s.setPixel(5, 9, qRgb(255, 0, 0));
                  s.setPixel(6, 9, qRgb(0, 255, 0));
                  SaveSheet(t, s);
                },
                "pixel 5, 9 (sprite pattern 0x10) is #FF0000, not one of the four greys #000000, #666666, #AAAAAA and #FFFFFF"},
        Refusal{"half_transparent_grey",
                [](GraphicsFiles& t) {
                  QImage s = Sheet(QImage::Format_ARGB32);
                  // The last pixel of the sheet. Its colour is one of the four greys, so only the
                  // alpha of 0x80 can be the reason for the refusal.
                  s.setPixel(127, 255, qRgba(0x66, 0x66, 0x66, 0x80));
                  SaveSheet(t, s);
                },
                "pixel 127, 255 (background pattern 0xFF) is #666666 (alpha 128)"},
        // A picture whose compressed data goes on with 15 GiB of zeros, in a
        // file under the 16 MiB limit: refused at the first byte past the
        // picture.
        Refusal{"zeros_past_the_picture",
                [](GraphicsFiles& t) {
                  PngPicture p = Sheet8();
                  // The offset in the message is where the data chunk starts: 8 bytes of
                  // signature, 25 of header chunk and 24 of palette chunk (12 of framing and 4 x 3
                  // of colours) make 57, or 0x39.
                  WriteFile(t.art("patterns.png"),
                            Q(PngFile(p, PngChunk("PLTE", PlteData({0, 0x666666, 0xAAAAAA, 0xFFFFFF})),
                                      StreamWithZerosAfter(PngScanlines(p), 15 * 1024))));
                },
                "patterns.png: the picture's data cannot be read: offset 0x39: the compressed data goes on past the "
                "picture's 128 x 256 pixels"},
        Refusal{"palette_shorter_than_its_indices",
                [](GraphicsFiles& t) {
                  PngPicture p = Sheet8();
                  WriteFile(t.art("patterns.png"),
                            Q(PngFile(p, PngChunk("PLTE", PlteData({0, 0x666666})), Deflated(PngScanlines(p)))));
                },
                "patterns.png: pixel 2, 0 (sprite pattern 0x00) has palette index 2, but the picture's palette holds "
                "only 2 colours"},
        Refusal{"not_a_picture", [](GraphicsFiles& t) { WriteFile(t.art("patterns.png"), "GIF89a, or so"); },
                "patterns.png: not a PNG picture"},
        Refusal{"picture_is_a_folder",
                [](GraphicsFiles& t) {
                  fs::remove(t.art("patterns.png"));
                  fs::create_directory(t.art("patterns.png"));
                },
                "patterns.png: is a directory"},
        Refusal{"picture_is_a_fifo",
                [](GraphicsFiles& t) {
                  // An ordinary open for reading waits on a FIFO until someone opens it for
                  // writing, and here nobody does. The import must therefore notice the kind of
                  // file without waiting, or the test hangs.
                  fs::remove(t.art("patterns.png"));
                  ASSERT_EQ(::mkfifo(t.art("patterns.png").c_str(), 0600), 0);
                },
                "patterns.png: not a regular file"},
        Refusal{"flipped_cell",
                [](GraphicsFiles& t) {
                  // The top bit of a gid is Tiled's flag for a horizontal flip. Row 3, column 4
                  // belongs to map tile 16 x 1 + 2 = 0x12.
                  WriteFile(t.art("map-tiles.tmx"), EditedMap(t, [](auto& g) { g[32 * 3 + 4] |= 0x80000000u; }));
                },
                "cell 4 x 3 (the bottom-left quadrant of map tile 0x12): the pattern is flipped"},
        Refusal{"empty_cell",
                [](GraphicsFiles& t) { WriteFile(t.art("map-tiles.tmx"), EditedMap(t, [](auto& g) { g[32 * 31 + 31] = 0; })); },
                "cell 31 x 31 (the bottom-right quadrant of map tile 0xFF): the cell is empty"},
        Refusal{"sprite_pattern_in_a_map_tile",
                [](GraphicsFiles& t) { WriteFile(t.art("map-tiles.tmx"), EditedMap(t, [](auto& g) { g[1] = 1 + 0x33; })); },
                "cell 1 x 0 (the top-right quadrant of map tile 0x00): it holds sprite pattern 0x33"},
        Refusal{"another_tileset",
                [](GraphicsFiles& t) {
                  // The patterns take gids 1 to 512, so the added tileset starts at 513 and 514 is
                  // its second tile. The map is written before EditedMap is called, because that
                  // reads it back from the file.
                  QByteArray map = ReadFile(t.art("map-tiles.tmx"));
                  map.replace("</tileset>", "</tileset>\n <tileset firstgid=\"513\" name=\"mine\" tilewidth=\"8\" "
                                            "tileheight=\"8\" tilecount=\"4\" columns=\"2\"><image source=\"x.png\" "
                                            "width=\"16\" height=\"16\"/></tileset>");
                  WriteFile(t.art("map-tiles.tmx"), map);
                  WriteFile(t.art("map-tiles.tmx"), EditedMap(t, [](auto& g) { g[64] = 514; }));
                },
                "cell 0 x 2 (the top-left quadrant of map tile 0x10): tile 514 is from tileset \"mine\""},
        Refusal{"both_map_files",
                [](GraphicsFiles& t) { WriteFile(t.art("map-tiles.tmj"), ReadFile(t.art("map-tiles.tmx"))); },
                "both are there"},
        Refusal{"map_of_another_size",
                [](GraphicsFiles& t) {
                  QByteArray map = ReadFile(t.art("map-tiles.tmx"));
                  // The search text runs on to tilewidth so that it fits the map element and not
                  // the layer, which has a width and height too. The layer keeps its 32 rows.
                  map.replace("width=\"32\" height=\"32\" tilewidth", "width=\"32\" height=\"30\" tilewidth");
                  WriteFile(t.art("map-tiles.tmx"), map);
                },
                "the map is 32 x 30 cells, not 32 x 32"},
        Refusal{"size_byte_changed",
                [](GraphicsFiles& t) {
                  EditSprites(t, [](QJsonArray& s) {
                    QJsonObject r = s[3].toObject();
                    // Flipping the lowest bit always gives another size. The size byte decides how
                    // long the record is, and so where the next one starts.
                    r["size"] = r["size"].toInt() ^ 0x01;
                    s[3] = r;
                  });
                },
                "sprite record 3: its size byte is"},
        Refusal{"record_moved",
                [](GraphicsFiles& t) {
                  EditSprites(t, [](QJsonArray& s) {
                    QJsonObject r = s[5].toObject();
                    r["offset"] = "0x10";
                    s[5] = r;
                  });
                },
                "sprite record 5: \"offset\" is not 0x"},
        Refusal{"a_pair_too_few",
                [](GraphicsFiles& t) {
                  EditSprites(t, [](QJsonArray& s) {
                    QJsonObject r = s[2].toObject();
                    QJsonArray pairs = r["pairs"].toArray();
                    // The size byte stays as it was, so the record now holds one pair fewer than
                    // it calls for.
                    pairs.removeLast();
                    r["pairs"] = pairs;
                    s[2] = r;
                  });
                },
                "sprite record 2: it holds"},
        Refusal{"pattern_out_of_range", [](GraphicsFiles& t) { EditSprites(t, [](QJsonArray& s) { EditPair(s, 89, 0, "pattern", 256); }); },
                "sprite record 89, pair 0: \"pattern\" is 256, not a whole number from 0 to 255"},
        Refusal{"flip_not_a_flag", [](GraphicsFiles& t) { EditSprites(t, [](QJsonArray& s) { EditPair(s, 1, 0, "flip_horizontal", 1); }); },
                "sprite record 1, pair 0: \"flip_horizontal\" is a number, not true or false"},
        Refusal{"a_record_missing", [](GraphicsFiles& t) { EditSprites(t, [](QJsonArray& s) { s.removeLast(); }); },
                "\"sprites\" holds 89 records; the sprite definition table has 90"},
        Refusal{"malformed_json",
                [](GraphicsFiles& t) {
                  QByteArray json = ReadFile(t.art("sprites.json"));
                  // A stray bracket before the first "pairs" key. The line in the message depends
                  // on Qt's indented layout, in which the good edit has just rewritten the file.
                  json.insert(json.indexOf("\"pairs\""), "]");
                  WriteFile(t.art("sprites.json"), json);
                },
                "sprites.json: line 6, column"},
        Refusal{"folder_without_the_files",
                [](GraphicsFiles& t) {
                  for (const char* f : {"patterns.png", "map-tiles.tmx", "sprites.json"}) fs::remove(t.art(f));
                },
                "holds none of patterns.png"}),
    [](const auto& info) { return std::string(info.param.name); });

// In an image whose sprite records run into the metatile table, a record
// edited against a map that keeps the old bytes is ambiguous: refused.
TEST(GraphicsConflict, TwoFilesGivingOneByteTwoValuesAreRefused) {
  TempFile image(RunawaySpritesImage(kImageSize));
  const std::string dir = (fs::path(image.directory()) / "art").string();
  ASSERT_EQ(RunCli({"graphics", "export", image.path(), "-o", dir}).exitCode, 0);
  // Record 6 (at 0xDC19 + 6 x 451) covers the metatile table from its pair 127 on.
  QJsonObject doc = QJsonDocument::fromJson(ReadFile(dir + "/sprites.json")).object();
  QJsonArray sprites = doc["sprites"].toArray();
  // Record 6 starts at 0xDC19 + 2706 = 0xE6AB, and the pattern of pair 127 is its byte 1 + 2 x 127
  // = 255, at 0xE7AA: the first byte of the metatile table. Adding 1 modulo 256 always changes the
  // value and keeps it in range.
  EditPair(sprites, 6, 127, "pattern", (sprites[6].toObject()["pairs"].toArray()[127].toObject()["pattern"].toInt() + 1) % 256);
  doc["sprites"] = sprites;
  WriteFile(dir + "/sprites.json", QJsonDocument(doc).toJson());
  const Bytes before = image.read();
  const RunResult r = RunCli({"graphics", "import", image.path(), dir, "--force"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("the byte at offset 0xE7AA is byte 0 of map tile 0x00 and byte 255 of sprite record 6"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(image.read(), before);
  // Without the map, the record's edit is what the user asked for.
  fs::remove(dir + "/map-tiles.tmx");
  ASSERT_EQ(RunCli({"graphics", "import", image.path(), dir, "--force"}).exitCode, 0);
  // Exactly one byte differs, the one both files had claimed.
  EXPECT_EQ(Differences(before, image.read()), std::vector<RomOffset>{kMetatileTableOffset});
}

TEST_F(GraphicsFiles, ARefusedWriteAndAWrongCallTouchNothing) {
  exportArt();
  EditSprites(*this, [](QJsonArray& s) { EditPair(s, 0, 0, "flip_vertical", true); });
  const Bytes before = image_.read();
  // Root may write to a file whatever its mode, so the import has to run as an ordinary user for
  // the mode to matter. The mode is put back afterwards for the calls that follow.
  ASSERT_EQ(::chmod(image().c_str(), 0444), 0);
  RunOptions user;
  user.asOrdinaryUser = true;
  const RunResult readOnly = importArt({}, user);
  EXPECT_EQ(readOnly.exitCode, 1);
  EXPECT_NE(readOnly.err.find("nothing was written"), std::string::npos) << readOnly.err;
  ASSERT_EQ(::chmod(image().c_str(), 0644), 0);
  // Exit code 2 stands for a call that is wrong in itself, 1 for a refusal. Wrong here are --json
  // without --dry-run, an unknown subcommand, and an export without a folder.
  EXPECT_EQ(importArt({"--json"}).exitCode, 2);
  EXPECT_EQ(RunCli({"graphics", "paint", image()}).exitCode, 2);
  EXPECT_EQ(RunCli({"graphics", "export", image()}).exitCode, 2);
  // The files may hold edits: a second export replaces them only with --force.
  const QByteArray edited = ReadFile(art("sprites.json"));
  const RunResult again = RunCli({"graphics", "export", image(), "-o", dir()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("exists: give --force"), std::string::npos) << again.err;
  EXPECT_EQ(ReadFile(art("sprites.json")), edited);
  ASSERT_EQ(RunCli({"graphics", "export", image(), "-o", dir(), "--force"}).exitCode, 0);
  EXPECT_NE(ReadFile(art("sprites.json")), edited);
  // The forced export has just replaced the edited file, so the edit is made again to give the dry
  // run something to report.
  EditSprites(*this, [](QJsonArray& s) { EditPair(s, 0, 0, "flip_vertical", true); });
  const RunResult dry = importArt({"--dry-run"});
  EXPECT_EQ(dry.exitCode, 0);
  EXPECT_NE(dry.out.find("sprite records (1): 0"), std::string::npos) << dry.out;
  EXPECT_EQ(image_.read(), before);
}

// A write that fails partway (here a file size limit below the background
// patterns) is a failure that says how far it got; the bytes before it are
// in the file, the ones after it are not.
TEST_F(GraphicsFiles, AWriteThatFailsPartwaySaysHowFarItGot) {
  exportArt();
  keepOnly({"patterns.png"});
  QImage sheet(QString::fromStdString(art("patterns.png")));
  // Adding 1 modulo 4 always flips the value's low bit, so the low plane's first byte changes in
  // both patterns: at 0x10010 for the sprite pattern and at 0x11010 for the background one.
  sheet.setPixel(0, 0, (sheet.pixelIndex(0, 0) + 1) % 4);      // sprite pattern 0, row 0
  sheet.setPixel(0, 128, (sheet.pixelIndex(0, 128) + 1) % 4);  // background pattern 0, row 0
  ASSERT_TRUE(sheet.save(QString::fromStdString(art("patterns.png")), "PNG"));
  const Bytes before = image_.read();
  RunOptions limited;
  // Lies between the two changed places, so the first write succeeds and the one at 0x11010 fails.
  // The image is already longer than the limit; the limit stops writes beyond it but does not
  // shorten the file.
  limited.fileSizeLimit = 0x10800;
  const RunResult r = importArt({}, limited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("writing the byte at offset 0x11010 failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("after 1 of "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the image now holds part of the new graphics and part of the old"), std::string::npos) << r.err;
  const std::vector<RomOffset> written = Differences(before, image_.read());
  ASSERT_EQ(written.size(), 1u);
  EXPECT_LT(written[0], 0x10800u);
}

// find: map tile T in the levels, a background pattern in the map tiles and
// then their uses, a sprite pattern in the sprite records.
TEST(Find, NamesEveryLevelCellMapTileAndRecordThatUsesIt) {
  ImageBuilder image(kImageSize, 3);
  for (int level = 0; level < 64; ++level) {
    // Tile 1 everywhere, so that the only uses of 0x7E and 0x7F are the cells set by hand below.
    LevelTileBuffer tiles{};
    tiles.fill(1);
    LevelObjectBuffer objects{};
    objects[0] = level == 5 ? 1 : 0;  // level 6 is vertical
    image.levelTiles(level, tiles).levelObjects(level, objects);
  }
  // Cell 33 is 1 x 32 + 1 in a level 32 wide but 2 x 16 + 1 in one 16 wide, so the same number has
  // to come out as row 1 in level 3 and row 2 in level 6. Cell 479 is 29 x 16 + 15, the last of a
  // vertical level.
  image.set(TileMapOffset(2) + 33, 0x7E);  // level 3, cell 1 x 1
  image.set(TileMapOffset(5) + 33, 0x7E);  // level 6 (16 wide), cell 1 x 2
  image.set(TileMapOffset(5) + 479, 0x7F);
  // All map tiles are cleared first, since the builder's own bytes might contain 0x44 and add uses
  // that the exact output does not allow for. Quadrants are given top-left, top-right,
  // bottom-left, bottom-right.
  for (int i = 0; i < 256; ++i) image.metatile(i, 0, 0, 0, 0);
  image.metatile(0x7E, 9, 0x44, 0x44, 9).metatile(0x7F, 9, 9, 9, 0x44);
  // A size byte of 0x12 stands for 1 x 2 = 2 pairs, so each record takes 5 bytes and the 90 follow
  // one another without a gap.
  for (RomOffset p = kSpriteTableOffset, i = 0; i < 90; ++i, p += 5) image.set(p, {0x12, 0, 0, 0, 0});
  // Record 4 starts 20 bytes into the table, and its byte 3 is the pattern of pair 1, after the
  // size byte and pair 0.
  image.set(kSpriteTableOffset + 5 * 4 + 3, 0x44);  // record 4, pair 1
  TempFile file(image.bytes());

  const RunResult tile = RunCli({"find", file.path(), "--tile", "0x7E", "--json"});
  ASSERT_EQ(tile.exitCode, 0) << tile.err;
  EXPECT_EQ(tile.out,
            "{\"levels\":[{\"cells\":[{\"cell\":33,\"column\":1,\"row\":1}],\"level\":3},"
            "{\"cells\":[{\"cell\":33,\"column\":1,\"row\":2}],\"level\":6}],\"tile\":126}\n");

  // --pattern counts through the whole sheet: 0 to 255 are sprite patterns and 256 to 511
  // background patterns. 324 is thus background pattern 0x44, while 0x44 alone asks for the sprite
  // pattern and must not report the map tiles.
  const RunResult background = RunCli({"find", file.path(), "--pattern", std::to_string(256 + 0x44)});
  ASSERT_EQ(background.exitCode, 0) << background.err;
  EXPECT_EQ(background.out,
            "background pattern 0x44: in 2 map tiles\n"
            "map tile 0x7E (top-right, bottom-left): 2 cells in 2 levels\n"
            "  level 3: 1 cell\n"
            "    row 1: column 1\n"
            "  level 6: 1 cell\n"
            "    row 2: column 1\n"
            "map tile 0x7F (bottom-right): 1 cell in 1 level\n"
            "  level 6: 1 cell\n"
            "    row 29: column 15\n");

  const RunResult sprite = RunCli({"find", file.path(), "--pattern", "0x44"});
  ASSERT_EQ(sprite.exitCode, 0) << sprite.err;
  EXPECT_EQ(sprite.out, "sprite pattern 0x44: in 1 sprite record\nsprite record 4: pair 1\n");

  // 512 is the first number past the sheet. Asking for a tile and a pattern at once is a wrong
  // call too.
  EXPECT_EQ(RunCli({"find", file.path(), "--pattern", "512"}).exitCode, 2);
  EXPECT_EQ(RunCli({"find", file.path(), "--tile", "1", "--pattern", "1"}).exitCode, 2);
}

}  // namespace
}  // namespace trinket::test
