// Writing and reading patterns.png, map-tiles.tmx and sprites.json.
#include "interop/project/graphics_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_reader.h"
#include "graphics/canvases.h"
#include "interop/json_check.h"
#include "interop/png_image.h"
#include "interop/shown_text.h"
#include "interop/tiled/tiled_files.h"
#include "interop/tiled/tiled_layer_data.h"
#include "interop/tiled/tiled_reader.h"
#include "interop/tiled/tiled_writer.h"
#include "graphics/pattern_decoder.h"
#include "rom/number_text.h"

namespace trinket::interop {

namespace {

// The editor's four greys, in the order of the pixel values.
constexpr std::array<QRgb, 4> kGreys = {0xFF000000u, 0xFF000000u | kGrey1, 0xFF000000u | kGrey2, 0xFFFFFFFFu};

// Alpha is masked off before the hex digits are made, and is named only when the colour is not
// opaque. The zero padding matters for dark colours: 0xFF00AA00 gives "#00AA00", and 0x80666666
// gives "#666666 (alpha 128)".
QString ColourText(QRgb c) {
  QString text = QStringLiteral("#%1").arg(QString::number(c & 0xFFFFFFu, 16).toUpper(), 6, QLatin1Char('0'));
  if (qAlpha(c) != 255) text += QStringLiteral(" (alpha %1)").arg(qAlpha(c));
  return text;
}

// Wording for refusals only; the test itself is against kGreys, so a change to the greys has to be
// made in both places.
QString AcceptedGreys() { return QStringLiteral("#000000, #666666, #AAAAAA and #FFFFFF"); }

// The comparison is exact and includes alpha, so a caller for whom transparency does not count
// must set the alpha byte to 0xFF first. Returns the pixel value 0 to 3, or -1 for a colour that
// is none of the greys.
int GreyValue(QRgb c) {
  for (int v = 0; v < 4; ++v) {
    if (c == kGreys[static_cast<std::size_t>(v)]) return v;
  }
  return -1;
}

// Names a pixel by its coordinates and by the pattern that covers it. With patterns 8 pixels wide,
// pixel 17, 9 lies in column 2 of row 1, which is pattern kSheetColumns + 2.
QString PixelPlace(int x, int y) {
  const int n = kSheetColumns * (y / kPatternSide) + x / kPatternSide;
  return QStringLiteral("pixel %1, %2 (%3)").arg(x).arg(y).arg(QString::fromStdString(SheetPatternName(n)));
}


}  // namespace

// patterns.png -----------------------------------------------------------------

QByteArray WritePatternsPng(const PatternSheet& patterns) {
  // One byte per pixel, row by row over the whole sheet; the pixel at x, y is at kSheetWidth * y +
  // x.
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(kSheetWidth * kSheetHeight));
  for (int n = 0; n < kSheetPatternCount; ++n) {
    const PatternPixels pixels = PatternPixelsOf(patterns[static_cast<std::size_t>(n)]);
    // Patterns fill the sheet from left to right, then downwards. ReadPatternsPng and PixelPlace
    // use the same arithmetic, so the layout can only be changed in all three together.
    const int left = kPatternSide * (n % kSheetColumns);
    const int top = kPatternSide * (n / kSheetColumns);
    for (int y = 0; y < kPatternSide; ++y) {
      for (int x = 0; x < kPatternSide; ++x) {
        indices[static_cast<std::size_t>(kSheetWidth * (top + y) + left + x)] =
            pixels[static_cast<std::size_t>(kPatternSide * y + x)];
      }
    }
  }
  // The palette must stand in the order of the pixel values, as kGreys does, so that index and
  // colour both give the same value when the picture is read back.
  return EncodeIndexedPng(kSheetWidth, kSheetHeight, indices, {kBlack, kGrey1, kGrey2, kWhite});
}

// Brings either kind of picture, indexed or coloured, to one buffer of pixel values from 0 to 3,
// then cuts that buffer into patterns. The first bad pixel refuses the whole sheet, so a caller
// never gets part of one.
Result<PatternSheet> ReadPatternsPng(const QByteArray& bytes, const QString& name) {
  auto refuse = [&](const QString& what) { return Failure::Because(name.toStdString(), what.toStdString()); };
  const PngPixels png = ReadPng(bytes, QSize(kSheetWidth, kSheetHeight));
  if (!png.error.isEmpty()) return refuse(png.error);
  // Everything below works out positions from kSheetWidth and fills a buffer of exactly the
  // sheet's size, so a picture of any other size has to stop here.
  if (png.size != QSize(kSheetWidth, kSheetHeight)) {
    return refuse(QStringLiteral("the picture is %1 x %2 pixels, not the %3 x %4 of the 512 patterns")
                      .arg(png.size.width())
                      .arg(png.size.height())
                      .arg(kSheetWidth)
                      .arg(kSheetHeight));
  }

  // Pixel values, row by row over the whole sheet.
  std::vector<std::uint8_t> values(static_cast<std::size_t>(kSheetWidth * kSheetHeight));
  if (png.indexed) {
    // An indexed picture is read by index. When every colour its pixels use
    // is one of the four greys, though, the greys are what the user sees and
    // painted with, and a program that rewrote the palette in another order
    // (or dropped an unused entry) must not change the art: then the colour
    // counts. A palette entry's transparency does not count: a paint program
    // that makes the background transparent still shows the grey beneath it.
    const std::vector<QRgb>& table = png.palette;
    // Only entries that some pixel uses have a say in how the picture is read; a stray colour in
    // an unused entry changes nothing.
    std::vector<bool> used(table.size(), false);
    for (std::size_t i = 0; i < png.indices.size(); ++i) {
      const int index = png.indices[i];
      // Tested before the palette's length, so an index such as 7 gets this message even when the
      // palette is also too short for it.
      if (index > 3) {
        return refuse(QStringLiteral("%1 has palette index %2; a pattern's pixels are 0 to 3")
                          .arg(PixelPlace(static_cast<int>(i % kSheetWidth), static_cast<int>(i / kSheetWidth)))
                          .arg(index));
      }
      // A pixel past the palette has no colour: readers differ on what they
      // show for it, so it is refused as an index above 3 is.
      if (static_cast<std::size_t>(index) >= table.size()) {
        return refuse(QStringLiteral("%1 has palette index %2, but the picture's palette holds only %3 %4")
                          .arg(PixelPlace(static_cast<int>(i % kSheetWidth), static_cast<int>(i / kSheetWidth)))
                          .arg(index)
                          .arg(table.size())
                          .arg(table.size() == 1 ? QStringLiteral("colour") : QStringLiteral("colours")));
      }
      used[static_cast<std::size_t>(index)] = true;
    }
    // The choice holds for the whole picture: a single used entry that is not a grey makes every
    // pixel count by its index. If all used entries are greys and entry 0 is white, pixels of
    // index 0 become value 3.
    bool byColour = true;
    for (std::size_t i = 0; i < table.size(); ++i) {
      // Setting the alpha byte makes a transparent palette entry match its grey; the loop below
      // must do the same or its lookup could fail.
      if (used[i] && GreyValue(table[i] | 0xFF000000u) < 0) byColour = false;
    }
    for (std::size_t i = 0; i < png.indices.size(); ++i) {
      const std::size_t index = png.indices[i];
      // GreyValue cannot return -1 here, because byColour stays true only if every used entry
      // matched a grey, and each index was checked against the palette's length.
      values[i] = static_cast<std::uint8_t>(byColour ? GreyValue(table[index] | 0xFF000000u) : static_cast<int>(index));
    }
  } else {
    // RGB or grey: exactly the four greys, opaque.
    for (std::size_t i = 0; i < png.colours.size(); ++i) {
      // The colour is passed with its own alpha, so a half-transparent grey is refused here, while
      // the same grey in a palette is accepted.
      const int v = GreyValue(png.colours[i]);
      if (v < 0) {
        return refuse(QStringLiteral("%1 is %2, not one of the four greys %3")
                          .arg(PixelPlace(static_cast<int>(i % kSheetWidth), static_cast<int>(i / kSheetWidth)),
                               ColourText(png.colours[i]), AcceptedGreys()));
      }
      values[i] = static_cast<std::uint8_t>(v);
    }
  }

  // The reverse of the loops in WritePatternsPng: each pattern's square is gathered from the sheet
  // and encoded again. All values are 0 to 3 by now, whichever branch filled them.
  PatternSheet sheet{};
  for (int n = 0; n < kSheetPatternCount; ++n) {
    PatternPixels pixels{};
    const int left = kPatternSide * (n % kSheetColumns);
    const int top = kPatternSide * (n / kSheetColumns);
    for (int y = 0; y < kPatternSide; ++y) {
      for (int x = 0; x < kPatternSide; ++x) {
        pixels[static_cast<std::size_t>(kPatternSide * y + x)] =
            values[static_cast<std::size_t>(kSheetWidth * (top + y) + left + x)];
      }
    }
    sheet[static_cast<std::size_t>(n)] = EncodePattern(pixels);
  }
  return sheet;
}

// sprites.json -----------------------------------------------------------------

namespace {

// The writer and the reader share these keys, so changing one changes the file format, and files
// written earlier would no longer be read as before.
constexpr char kSpritesKey[] = "sprites";
constexpr char kSpriteKey[] = "sprite";
constexpr char kOffsetKey[] = "offset";
constexpr char kSizeKey[] = "size";
constexpr char kWidthKey[] = "width";
constexpr char kHeightKey[] = "height";
constexpr char kPairsKey[] = "pairs";
constexpr char kPatternKey[] = "pattern";
constexpr char kFlipHorizontalKey[] = "flip_horizontal";
constexpr char kFlipVerticalKey[] = "flip_vertical";
constexpr char kBehindKey[] = "behind_background";
constexpr char kPaletteKey[] = "palette";
constexpr char kUnusedKey[] = "unused_bits";

// The result must be text that OffsetOf reads back to the same number, since ReadSpritesJson
// compares the two when the file gives an offset.
QString OffsetText(RomOffset offset) {
  return QString::fromStdString(HexText(offset));
}

// An offset as the file gives it: "0xDC19" in any case, or a plain number;
// anything else is no offset (-1).
long long OffsetOf(const QJsonValue& v) {
  // The range is checked before the cast, because converting a double that does not fit is
  // undefined in C++. The upper bound is 2 to the power of 32, so 4294967295 is the largest offset
  // accepted.
  if (v.isDouble()) {
    const double d = v.toDouble();
    return std::isfinite(d) && std::floor(d) == d && d >= 0 && d < 4294967296.0 ? static_cast<long long>(d) : -1;
  }
  // A value that is not a string, such as null or a list, gives empty text here, which then fails
  // to parse and ends as -1.
  const QString text = v.toString().trimmed();
  bool ok = false;
  // Without the "0x" the digits are decimal, so "10" is ten and "DC19" is no offset. A bare "0x"
  // leaves nothing to parse and fails too.
  const qulonglong n = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toULongLong(&ok, 16)
                                                                                 : text.toULongLong(&ok, 10);
  return ok && n < 4294967296ull ? static_cast<long long>(n) : -1;
}

// Splits the attribute byte into named fields, which ReadSpritesJson joins again. The unused bits
// get a field of their own so that a pair that is written and read back unchanged keeps its exact
// byte.
QJsonObject PairJson(const SpritePair& p) {
  const std::uint8_t a = p.attributes;
  return QJsonObject{{kPatternKey, p.pattern},
                     {kFlipHorizontalKey, (a & kAttributeFlipHorizontal) != 0},
                     {kFlipVerticalKey, (a & kAttributeFlipVertical) != 0},
                     {kBehindKey, (a & kAttributeBehindBackground) != 0},
                     {kPaletteKey, a & kAttributePalette},
                     {kUnusedKey, (a & kAttributeUnusedBits) >> kAttributeUnusedShift}};
}

// Carries the first fault out of the nested checks to the single catch in ReadSpritesJson. An
// empty `where` means the fault concerns the file as a whole, and the message then has no place in
// front.
struct JsonRefusal {
  QString where;
  QString what;
};

// The wording completes a sentence of the form "... is %1", which is why an undefined value reads
// "missing".
QString TypeName(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a true/false value");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("a list");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: return QStringLiteral("missing");
  }
  // Reached only by a type outside the cases above; the switch has no default, so the function
  // still needs a value to return.
  return {};
}

// Both bounds are included, and a missing key is a fault and never a default. It throws
// JsonRefusal, so it may only be called where that is caught, as inside the try of
// ReadSpritesJson.
int WholeNumber(const QJsonObject& o, const char* key, int lo, int hi, const QString& where) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined()) throw JsonRefusal{where, QStringLiteral("\"%1\" is missing").arg(key)};
  if (!v.isDouble()) throw JsonRefusal{where, QStringLiteral("\"%1\" is %2, not a number").arg(key, TypeName(v))};
  const double d = v.toDouble();
  // JSON has one number type, so whole numbers arrive as doubles: 3.0 passes as 3, while 3.5 is
  // refused. Testing the range here is what makes the cast below exact.
  if (!std::isfinite(d) || std::floor(d) != d || d < lo || d > hi) {
    throw JsonRefusal{where, QStringLiteral("\"%1\" is %2, not a whole number from %3 to %4")
                                 .arg(key)
                                 .arg(QString::number(d, 'g', 12))
                                 .arg(lo)
                                 .arg(hi)};
  }
  return static_cast<int>(d);
}

// Accepts only true and false; 0 and 1 are refused as numbers. Like WholeNumber it has no default
// for a missing key and reports by throwing JsonRefusal.
bool Flag(const QJsonObject& o, const char* key, const QString& where) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined()) throw JsonRefusal{where, QStringLiteral("\"%1\" is missing").arg(key)};
  if (!v.isBool()) throw JsonRefusal{where, QStringLiteral("\"%1\" is %2, not true or false").arg(key, TypeName(v))};
  return v.toBool();
}

}  // namespace

// Only the pairs carry data that an edit can change. The number, offset, width and height are
// there for whoever reads the file, and the size because ReadSpritesJson insists on finding it
// unchanged.
QByteArray WriteSpritesJson(const SpriteTable& sprites) {
  QJsonArray records;
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    const SpriteRecord& r = sprites[i];
    QJsonArray pairs;
    for (const SpritePair& p : r.pairs) pairs.append(PairJson(p));
    // QJsonObject keeps its keys sorted, so the order in this list is not the order in the file.
    // The records are in an array and do keep the table's order.
    records.append(QJsonObject{{kSpriteKey, static_cast<int>(i)},
                               {kOffsetKey, OffsetText(r.offset)},
                               {kSizeKey, r.size},
                               {kWidthKey, r.width()},
                               {kHeightKey, r.height()},
                               {kPairsKey, pairs}});
  }
  return QJsonDocument(QJsonObject{{kSpritesKey, records}}).toJson(QJsonDocument::Indented);
}

// Reads the file as an edit of `current`, which fixes the number of records and each one's place,
// size and pair count. Only pattern numbers and attributes are taken from the file. The checks
// throw JsonRefusal and the catch at the end turns it into a Failure, so no exception of that type
// leaves the function.
Result<SpriteTable> ReadSpritesJson(const QByteArray& bytes, const QString& name, const SpriteTable& current) {
  // Turns a byte offset into a line and column, for faults found before there are records to name.
  const auto at = [&](qsizetype offset) {
    const TextPlace place = PlaceOfByte(bytes, offset);
    return QStringLiteral("line %1, column %2").arg(place.line).arg(place.column);
  };
  try {
    // The longest table there is, 90 records of 225 pairs, holds about
    // 150,000 values, nested four deep.
    if (const std::optional<JsonFault> fault = CheckJsonShape(bytes, 16, 1 << 20)) {
      throw JsonRefusal{at(fault->offset), fault->what};
    }
    // Qt parses only after the shape check has passed, so text nested too deeply or holding too
    // many values is turned away before a document is built from it.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) throw JsonRefusal{at(error.offset), error.errorString()};
    if (!doc.isObject()) throw JsonRefusal{{}, QStringLiteral("the file is not a JSON object")};
    const QJsonValue list = doc.object().value(QLatin1String(kSpritesKey));
    // A file without the key lands here too: the value is then undefined, and the message says
    // that "sprites" is missing.
    if (!list.isArray()) throw JsonRefusal{{}, QStringLiteral("\"sprites\" is %1, not a list of records").arg(TypeName(list))};
    const QJsonArray records = list.toArray();
    // The loop below uses one index for the file's list, `current` and `table`, so the counts must
    // be equal before it starts.
    if (records.size() != static_cast<qsizetype>(current.size())) {
      throw JsonRefusal{{}, QStringLiteral("\"sprites\" holds %1 records; the sprite definition table has %2")
                                .arg(records.size())
                                .arg(current.size())};
    }
    // Starting from a copy means that offsets and size bytes stay as they are without being
    // assigned. A fault found halfway drops the copy, and the caller's table is untouched.
    SpriteTable table = current;
    for (qsizetype i = 0; i < records.size(); ++i) {
      const SpriteRecord& was = current[static_cast<std::size_t>(i)];
      SpriteRecord& now = table[static_cast<std::size_t>(i)];
      const QString where = QStringLiteral("sprite record %1").arg(i);
      if (!records[i].isObject()) throw JsonRefusal{where, QStringLiteral("is %1, not an object").arg(TypeName(records[i]))};
      const QJsonObject r = records[i].toObject();
      // The number may be left out, since a record is identified by its position. If it is given
      // it must equal that position, which catches records that were sorted or swapped by hand.
      if (r.contains(QLatin1String(kSpriteKey)) && WholeNumber(r, kSpriteKey, 0, 0xFFFF, where) != i) {
        throw JsonRefusal{where, QStringLiteral("\"sprite\" is %1: the records must stay in the table's order")
                                     .arg(r.value(QLatin1String(kSpriteKey)).toDouble())};
      }
      // Unlike the number, offset, width and height, the size byte is required.
      const int size = WholeNumber(r, kSizeKey, 0, 255, where);
      if (size != was.size) {
        throw JsonRefusal{where, QStringLiteral("its size byte is %1 in the image and %2 here; a record's size cannot "
                                                "change, it would move every record behind it")
                                     .arg(QString::fromStdString(HexByte(was.size)),
                                          QString::fromStdString(HexByte(static_cast<unsigned>(size))))};
      }
      // The record's place and cells follow from its size byte; they are
      // shown for reading and, when given, must agree.
      if (r.contains(QLatin1String(kWidthKey)) && WholeNumber(r, kWidthKey, 0, 15, where) != was.width()) {
        throw JsonRefusal{where, QStringLiteral("\"width\" is not %1, the width its size byte gives; a record's "
                                                "size cannot change").arg(was.width())};
      }
      if (r.contains(QLatin1String(kHeightKey)) && WholeNumber(r, kHeightKey, 0, 15, where) != was.height()) {
        throw JsonRefusal{where, QStringLiteral("\"height\" is not %1, the height its size byte gives; a record's "
                                                "size cannot change").arg(was.height())};
      }
      // Text that is no offset at all comes back as -1, which matches no record's place, so it is
      // refused here together with wrong offsets.
      if (r.contains(QLatin1String(kOffsetKey)) && OffsetOf(r.value(QLatin1String(kOffsetKey))) != was.offset) {
        throw JsonRefusal{where, QStringLiteral("\"offset\" is not %1, where the record lies; records cannot move")
                                     .arg(OffsetText(was.offset))};
      }
      const QJsonValue pairsValue = r.value(QLatin1String(kPairsKey));
      if (!pairsValue.isArray()) {
        throw JsonRefusal{where, QStringLiteral("\"pairs\" is %1, not a list").arg(TypeName(pairsValue))};
      }
      const QJsonArray pairs = pairsValue.toArray();
      // The number of pairs follows from the size byte. This check also keeps the index into
      // now.pairs in range below, as `now` has as many pairs as `was`.
      if (pairs.size() != static_cast<qsizetype>(was.pairs.size())) {
        throw JsonRefusal{where, QStringLiteral("it holds %1 pairs; a record of size %2 (%3 x %4 cells) has %5")
                                     .arg(pairs.size())
                                     .arg(QString::fromStdString(HexByte(was.size)))
                                     .arg(was.width())
                                     .arg(was.height())
                                     .arg(was.pairs.size())};
      }
      for (qsizetype j = 0; j < pairs.size(); ++j) {
        const QString pairWhere = QStringLiteral("%1, pair %2").arg(where).arg(j);
        if (!pairs[j].isObject()) throw JsonRefusal{pairWhere, QStringLiteral("is %1, not an object").arg(TypeName(pairs[j]))};
        const QJsonObject p = pairs[j].toObject();
        SpritePair& pair = now.pairs[static_cast<std::size_t>(j)];
        pair.pattern = static_cast<std::uint8_t>(WholeNumber(p, kPatternKey, 0, 255, pairWhere));
        // The attribute byte is put together from zero, so none of the old byte's bits survive by
        // accident: each comes from a field that must be present. The ranges 0 to 3 and 0 to 7
        // keep the palette and the unused bits within their own places, and this must stay the
        // reverse of PairJson.
        int a = WholeNumber(p, kPaletteKey, 0, 3, pairWhere);
        a |= WholeNumber(p, kUnusedKey, 0, 7, pairWhere) << kAttributeUnusedShift;
        if (Flag(p, kBehindKey, pairWhere)) a |= kAttributeBehindBackground;
        if (Flag(p, kFlipHorizontalKey, pairWhere)) a |= kAttributeFlipHorizontal;
        if (Flag(p, kFlipVerticalKey, pairWhere)) a |= kAttributeFlipVertical;
        pair.attributes = static_cast<std::uint8_t>(a);
      }
    }
    return table;
  } catch (const JsonRefusal& r) {
    // The record checks each throw the first thing wrong; this is their one
    // entry.
    return Failure::Because(name.toStdString(), (r.where.isEmpty() ? r.what : r.where + QStringLiteral(": ") + r.what).toStdString());
  }
}

// map-tiles.tmx ----------------------------------------------------------------

namespace {

// A map tile is a square of 2 x 2 cells, each cell showing one pattern of 8 x 8 pixels.
constexpr int kQuadrantsPerSide = 2;
constexpr int kMapTilesCells = kMapTilesMapSize * kMapTilesMapSize;

// Cell (x, y) of the map: which map tile and which of its quadrants.
int MapTileOfCell(int x, int y) { return kMapTilesColumns * (y / kQuadrantsPerSide) + x / kQuadrantsPerSide; }
// Cell 5, 3 shows how the two functions work together: with 16 map tiles in a row, the tile is 16
// * 1 + 2 = 18, and the quadrant is 2 * 1 + 1 = 3, the bottom right one.
int QuadrantOfCell(int x, int y) { return kQuadrantsPerSide * (y % kQuadrantsPerSide) + x % kQuadrantsPerSide; }

// Indexed by the result of QuadrantOfCell, so the order must be left before right and top before
// bottom.
constexpr const char* kQuadrantNames[kMetatileBytes] = {"top-left", "top-right", "bottom-left", "bottom-right"};

// Walks the layers in file order and enters groups where they stand, so a tile layer inside a
// group counts like any other. The pointers lead into `layers` and are good only while that vector
// lives unchanged.
void CollectTileLayers(const std::vector<Layer>& layers, std::vector<const Layer*>& out) {
  for (const Layer& layer : layers) {
    if (layer.kind == Layer::Kind::Tile) out.push_back(&layer);
    if (layer.kind == Layer::Kind::Group) CollectTileLayers(layer.children, out);
  }
}

// The folder's files as the Tiled model's loader: external tilesets are
// read through the same reader as the three files, within `limit`.
FileLoader LoaderOf(const FolderReader& folder) {
  // The reader is captured by value, so the loader does not depend on the caller's object staying
  // alive. With an empty reader the default entry counts as absent, and every external tileset is
  // reported as "no such file".
  return [folder](const QString& path, std::size_t limit) -> Result<LoadedFile> {
    const FolderEntry entry = folder ? folder(path) : FolderEntry{};
    if (entry.state == FolderEntry::State::Absent) return NotLoaded(QStringLiteral("no such file"));
    if (entry.state == FolderEntry::State::Failed) return NotLoaded(entry.error);
    if (static_cast<std::size_t>(entry.bytes.size()) > limit) {
      return NotLoaded(QStringLiteral("%1 bytes, more than the map and the files it names may hold together")
                           .arg(entry.bytes.size()));
    }
    return LoadedFile{entry.bytes, {}};
  };
}

}  // namespace

// Builds the map in memory: one embedded tileset that covers the whole pattern sheet, and one tile
// layer with a cell for each quadrant. WriteMapTilesTmx turns it into bytes, and ReadMapTiles
// undoes the numbering used here.
TiledMap MapTilesMap(const MetatileTable& metatiles) {
  TiledMap map;
  map.width = kMapTilesMapSize;
  map.height = kMapTilesMapSize;
  map.tileWidth = kPatternSide;
  map.tileHeight = kPatternSide;
  GidMapper gids;
  TilesetRef patterns;
  // Reserves a run of ids for all 512 patterns; pattern n of the sheet then has the id firstGid +
  // n.
  patterns.firstGid = gids.append(kSheetPatternCount);
  // ReadMapTiles recognises the tileset by this name and refuses cells that use one with another
  // name, so the two must agree.
  patterns.embedded.name = kPatternsTilesetName;
  patterns.embedded.tileWidth = kPatternSide;
  patterns.embedded.tileHeight = kPatternSide;
  patterns.embedded.tileCount = kSheetPatternCount;
  patterns.embedded.columns = kSheetColumns;
  // The picture is named without a folder, so the map finds it only when both files lie side by
  // side.
  patterns.embedded.image = {kPatternsFileName, kSheetWidth, kSheetHeight};
  map.tilesets.push_back(patterns);

  Layer layer;
  layer.kind = Layer::Kind::Tile;
  // Takes the id and moves the map's counter on, so that a layer added later does not get the same
  // one.
  layer.id = map.nextLayerId++;
  layer.name = kMapTilesLayerName;
  layer.width = kMapTilesMapSize;
  layer.height = kMapTilesMapSize;
  layer.hasData = true;
  layer.gids.resize(static_cast<std::size_t>(kMapTilesCells));
  // Background pattern p is the sheet's pattern 256 + p.
  const auto firstBackgroundGid = static_cast<std::uint32_t>(patterns.firstGid + kPatternCount);
  for (int y = 0; y < kMapTilesMapSize; ++y) {
    for (int x = 0; x < kMapTilesMapSize; ++x) {
      const std::uint8_t p =
          metatiles[static_cast<std::size_t>(MapTileOfCell(x, y))][static_cast<std::size_t>(QuadrantOfCell(x, y))];
      // Sheet patterns 0 to 255 are the sprite patterns, so background pattern 0x10 gets the id
      // firstGid + 256 + 16.
      layer.gids[static_cast<std::size_t>(kMapTilesMapSize * y + x)] = firstBackgroundGid + p;
    }
  }
  map.layers.push_back(std::move(layer));
  return map;
}

// Writing knows one form only, XML with comma-separated cells, although ReadMapTiles also takes a
// JSON map.
QByteArray WriteMapTilesTmx(const MetatileTable& metatiles) {
  return WriteMap(MapTilesMap(metatiles), TiledFormat::Xml, LayerEncoding::Csv);
}

// Accepts only a map that can be turned back into a metatile table without loss: right grid, one
// tile layer, and in each cell an unflipped background pattern. Faults come by two ways, as a
// direct refusal or as a FileError thrown by the Tiled reader, and both end in the same kind of
// Failure.
Result<MetatileTable> ReadMapTiles(const QByteArray& bytes, const QString& name, const FolderReader& folder) {
  const auto refuse = [&name](const QString& where, const QString& what) {
    return Failure::Because(name.toStdString(), (where.isEmpty() ? what : where + QStringLiteral(": ") + what).toStdString());
  };
  // The map and its tilesets are read by the Tiled reader, which throws
  // the first fault it finds.
  try {
    TiledFiles files(LoaderOf(folder));
    // The map's own bytes are counted before any tileset is loaded, because the size limit is for
    // the map and the files it names together.
    files.charge(static_cast<std::size_t>(bytes.size()));
    // The content decides first, and the file name is asked only when the content does not settle
    // it, so a JSON map with the wrong ending can still be read.
    std::optional<TiledFormat> format = SniffFormat(bytes);
    if (!format) format = TiledFormatFromFileName(name);
    if (!format) return refuse({}, QStringLiteral("neither a TMX nor a JSON map"));
    const TiledMap map = ReadMap(bytes, *format, files.limits());
    // A map that gives no orientation is taken as orthogonal.
    if (!map.orientation.isEmpty() && map.orientation != QLatin1String("orthogonal")) {
      return refuse({}, QStringLiteral("the map is %1, not orthogonal").arg(ShownText(map.orientation, 40)));
    }
    if (map.infinite) return refuse({}, QStringLiteral("the map is infinite; the map tiles are a finite map of 32 x 32 cells"));
    if (map.tileWidth != kPatternSide || map.tileHeight != kPatternSide) {
      return refuse({}, QStringLiteral("its cells are %1 x %2 pixels, not the 8 x 8 of a pattern").arg(map.tileWidth).arg(map.tileHeight));
    }
    // The loops below run over exactly 32 x 32 cells, and MapTileOfCell stays within 0 to 255 only
    // for a map of that size.
    if (map.width != kMapTilesMapSize || map.height != kMapTilesMapSize) {
      return refuse({}, QStringLiteral("the map is %1 x %2 cells, not 32 x 32 (16 x 16 map tiles of 2 x 2 patterns)")
                               .arg(map.width)
                               .arg(map.height));
    }
    std::vector<const Layer*> layers;
    CollectTileLayers(map.layers, layers);
    if (layers.empty()) return refuse({}, QStringLiteral("no tile layer"));
    // Layers inside groups count as well, and only the kind is looked at. With two tile layers it
    // would be unclear which one holds the map tiles, so the second is named and the map refused.
    if (layers.size() > 1) {
      return refuse(QStringLiteral("layer \"%1\"").arg(ShownText(layers[1]->name, 40)),
                       QStringLiteral("a second tile layer; the map tiles are one layer of patterns"));
    }
    const Layer& layer = *layers.front();
    const QString where = QStringLiteral("layer \"%1\"").arg(ShownText(layer.name, 40));
    const Result<Gids> read =
        TileLayerGids(layer, map.width, map.height, QStringLiteral("cells"), static_cast<std::size_t>(files.limits().maxCells));
    if (!read) return refuse(where, QString::fromStdString(read.error().message()));
    const Gids& gids = read.value();

    // Finds, for an id in a cell, the tileset it belongs to and its number within that tileset.
    const GidMapper mapper(map.tilesets);
    MetatileTable table{};
    for (int y = 0; y < kMapTilesMapSize; ++y) {
      for (int x = 0; x < kMapTilesMapSize; ++x) {
        const std::uint32_t gid = gids[static_cast<std::size_t>(kMapTilesMapSize * y + x)];
        const int tile = MapTileOfCell(x, y);
        const int quadrant = QuadrantOfCell(x, y);
        const QString cell = QStringLiteral("%1, cell %2 x %3 (the %4 quadrant of map tile %5)")
                                 .arg(where)
                                 .arg(x)
                                 .arg(y)
                                 .arg(QLatin1String(kQuadrantNames[quadrant]))
                                 .arg(QString::fromStdString(HexByte(static_cast<unsigned>(tile))));
        // Tiled keeps flips and rotations in the top bits of the id. Refusing them first means
        // that the comparisons and the lookup below deal with a plain tile number.
        if (GidMapper::flagsOf(gid) != 0) {
          return refuse(cell, QStringLiteral("the pattern is flipped or rotated, which a map tile cannot show"));
        }
        // Tiled uses id 0 for a cell with no tile. It has to be caught before the lookup, as it
        // belongs to no tileset.
        if (gid == 0) return refuse(cell, QStringLiteral("the cell is empty; every quadrant needs a background pattern"));
        const std::optional<GidMapper::Tile> found = mapper.find(gid);
        if (!found) return refuse(cell, QStringLiteral("tile %1 belongs to no tileset").arg(gid));
        // The tileset may be in a file of its own, which is then fetched through LoaderOf; a fault
        // there arrives as a FileError in the catch below.
        const Tileset& tileset = files.tileset(map.tilesets[found->tileset]);
        const std::int64_t local = found->local;
        // The tileset is known by its name and not by its position, so the map may list others as
        // long as no cell uses them.
        if (tileset.name != QLatin1String(kPatternsTilesetName)) {
          return refuse(cell, QStringLiteral("tile %1 is from tileset \"%2\", not one of the background patterns of "
                                                "tileset \"patterns\"")
                                     .arg(gid)
                                     .arg(ShownText(tileset.name, 40)));
        }
        // Tile 5 of the sheet is sprite pattern 5, and background pattern 5 is tile 261. The
        // message gives the sprite pattern's number, because picking from the wrong half of the
        // sheet is an easy slip.
        if (local < kPatternCount) {
          return refuse(cell, QStringLiteral("it holds sprite pattern %1; map tiles are made of background patterns "
                                                "(tiles 256 to 511 of \"patterns\")")
                                     .arg(QString::fromStdString(HexByte(static_cast<unsigned>(local)))));
        }
        // The tileset's own tile count is respected when it gives one, besides the 512 of the
        // sheet. After this test the local number is 256 to 511, so the subtraction below gives 0
        // to 255 and fits a byte.
        if (local >= kSheetPatternCount || (tileset.tileCount && local >= *tileset.tileCount)) {
          return refuse(cell, QStringLiteral("tile %1 of \"patterns\" is not one of its 512 patterns").arg(local));
        }
        table[static_cast<std::size_t>(tile)][static_cast<std::size_t>(quadrant)] =
            static_cast<std::uint8_t>(local - kPatternCount);
      }
    }
    return table;
  } catch (const FileError& e) {
    return refuse(e.where, e.message);
  }
}

// The folder -------------------------------------------------------------------

std::vector<GraphicsFile> WriteGraphicsFiles(const GameGraphics& graphics) {
  // Gives only names and contents; storing them is left to the caller.
  return {{kPatternsFileName, WritePatternsPng(graphics.patterns)},
          {kMapTilesFileName, WriteMapTilesTmx(graphics.metatiles)},
          {kSpritesFileName, WriteSpritesJson(graphics.sprites)}};
}

// Loads all the files first and interprets them afterwards, so an unreadable file is reported
// before any fault in another's content. An absent file is no fault and leaves its part of the
// edit unset. The folder name serves the messages only; the reader is asked for bare file names.
Result<GraphicsFilesRead> ReadGraphicsFiles(const GameGraphics& current, const FolderReader& folder,
                                            const QString& folderName) {
  GraphicsFilesRead result;
  const QString prefix = folderName.isEmpty() ? QString() : folderName + QLatin1Char('/');
  auto refuse = [](const QString& text) { return Failure::Because({}, text.toStdString()); };
  std::optional<Failure> unreadable;
  // Returns false only when a file is there but cannot be read. An absent file returns true and
  // leaves `bytes` unset, which keeps it apart from a file that is present but empty.
  auto load = [&](const QString& file, std::optional<QByteArray>& bytes) -> bool {
    const FolderEntry entry = folder(file);
    if (entry.state == FolderEntry::State::Failed) {
      unreadable = refuse(QStringLiteral("%1%2: %3").arg(prefix, file, entry.error));
      return false;
    }
    if (entry.state == FolderEntry::State::Read) bytes = entry.bytes;
    return true;
  };

  std::optional<QByteArray> patterns;
  std::optional<QByteArray> mapTmx;
  std::optional<QByteArray> mapTmj;
  std::optional<QByteArray> sprites;
  // The chain stops at the first file that fails, and load has set `unreadable` by then, so it can
  // be dereferenced here.
  if (!load(kPatternsFileName, patterns) || !load(kMapTilesFileName, mapTmx) ||
      !load(kMapTilesJsonFileName, mapTmj) || !load(kSpritesFileName, sprites)) {
    return *unreadable;
  }
  // Neither map takes precedence: choosing one silently could drop the user's edits in the other.
  if (mapTmx && mapTmj) {
    return refuse(QStringLiteral("%1%2 and %1%3: both are there; keep the one you edited").arg(prefix, kMapTilesFileName,
                                                                                              kMapTilesJsonFileName));
  }
  if (patterns) {
    Result<PatternSheet> read = ReadPatternsPng(*patterns, prefix + kPatternsFileName);
    if (!read) return read.error();
    result.edit.patterns = std::move(read).value();
    result.filesRead.append(kPatternsFileName);
  }
  if (mapTmx || mapTmj) {
    const QString file = mapTmx ? kMapTilesFileName : kMapTilesJsonFileName;
    // The reader is passed on because the map may name tilesets in files of their own.
    Result<MetatileTable> read = ReadMapTiles(mapTmx ? *mapTmx : *mapTmj, prefix + file, folder);
    if (!read) return read.error();
    result.edit.metatiles = std::move(read).value();
    result.filesRead.append(file);
  }
  if (sprites) {
    // Only the sprites need the current state, as the table's shape comes from there and not from
    // the file.
    Result<SpriteTable> read = ReadSpritesJson(*sprites, prefix + kSpritesFileName, current.sprites);
    if (!read) return read.error();
    result.edit.sprites = std::move(read).value();
    result.filesRead.append(kSpritesFileName);
  }
  // A folder with none of the files gives an empty filesRead, not a failure; NoGraphicsFilesText
  // has the words for that case.
  return result;
}

// Returns a reader that can be kept and called for one file after another. The limit is in bytes
// and applies to each file on its own, and `hold` is handed on with every read.
FolderReader FolderOnDisk(const QString& folder, qint64 limit, bool hold) {
  // Opened once: every file is found relative to the folder's descriptor.
  const files::Folder opened(QFile::encodeName(folder).toStdString());
  files::ReadOptions options;
  options.hold = hold;
  // Everything is captured by value, as the returned function outlives this call and its local
  // variables.
  return [opened, limit, options](const QString& relativePath) {
    FolderEntry entry;
    const Result<std::string> read = opened.read(QFile::encodeName(relativePath).toStdString(),
                                                 static_cast<std::size_t>(limit), "a graphics file", options);
    if (!read) {
      // Only "no such file" counts as absent. Other errors, such as a denied permission, must show
      // as failures, or ReadGraphicsFiles would pass over a file that is really there.
      if (read.error().error == ENOENT) return entry;  // absent
      entry.state = FolderEntry::State::Failed;
      entry.error = QString::fromStdString(read.error().reason);
      return entry;
    }
    entry.state = FolderEntry::State::Read;
    entry.bytes = QByteArray::fromStdString(read.value());
    return entry;
  };
}

}  // namespace trinket::interop

namespace trinket::interop {

// An empty folder name stands for the current folder and is shown as ".", so that the message does
// not begin with a bare colon.
QString NoGraphicsFilesText(const QString& folderName) {
  return QStringLiteral("%1: holds none of %2, %3 (or %4) and %5")
      .arg(folderName.isEmpty() ? QStringLiteral(".") : folderName, kPatternsFileName, kMapTilesFileName,
           kMapTilesJsonFileName, kSpritesFileName);
}

// Joins the two steps: the files become an edit, and PlanGraphicsWrites weighs that edit against
// the current graphics and the image size. The result is a plan together with the names of the
// files it came from.
Result<GraphicsImport> PlanGraphicsImport(const GameGraphics& current, const FolderReader& folder,
                                          const QString& folderName, long long imageSize) {
  Result<GraphicsFilesRead> read = ReadGraphicsFiles(current, folder, folderName);
  if (!read) return read.error();
  Result<GraphicsPlan> plan = PlanGraphicsWrites(current, read.value().edit, imageSize);
  // Failures from reading already name their file and are passed on as they are. One from planning
  // concerns the edit as a whole, so the folder's name is put in front here.
  if (!plan) {
    return Failure::Because({}, QStringLiteral("%1: %2")
                                    .arg(folderName.isEmpty() ? QStringLiteral(".") : folderName,
                                         QString::fromStdString(plan.error().message()))
                                    .toStdString());
  }
  return GraphicsImport{read.value().filesRead, std::move(plan).value()};
}

}  // namespace trinket::interop
