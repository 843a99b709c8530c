// The files of the game's project tree, written and read.
#include "interop/project/game_project.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

#include "graphics/level_renderer.h"
#include "interop/json_check.h"
#include "interop/tiled/tiled_format.h"
#include "interop/tiled/tiled_map.h"
#include "interop/tiled/tiled_writer.h"
#include "rom/level_records.h"
#include "rom/number_text.h"

namespace trinket::interop {

namespace {

// ReadGameInfo refuses a file whose "format" is not exactly this text, so changing it shuts out
// the trees already exported.
constexpr char kGameFormat[] = "trinket-game";
// Written into each file and the highest version the reader takes. Raising it makes programs built
// with the lower number refuse the new files.
constexpr int kGameFormatVersion = 1;

// The tilesets' files, in tilesets/: each picture beside its .tsx, so that
// the picture's source is its bare name.
constexpr char kTilesPicture[] = "tiles.png";
constexpr char kSpritesPicture[] = "sprites-16x24.png";
constexpr char kSpriteTopsPicture[] = "sprites-16x16.png";

// Only the last suffix is dropped: "sprites-16x24.png" gives "sprites-16x24.tsx".
QString TilesetFileFor(const QString& picture) { return QFileInfo(picture).completeBaseName() + ".tsx"; }

// The path is relative to the tree's root, not to the map that uses it; TreeLevelMap adds the step
// up from the level folder.
QString InTilesets(const QString& name) { return QString::fromLatin1(kTilesetFolder) + '/' + name; }

// The project's types, in the order of their ids.
struct EnumOf {
  // Ties a map property to the project type that gives its numbers names.
  const char* property;
  const char* type;
};
// GameProject numbers the types by their place here, from 1. A new one belongs at the end, or the
// ids of the others shift.
constexpr EnumOf kEnums[] = {{kOrientationProperty, kOrientationTypeName}, {kTuneProperty, kTuneTypeName}};

// Whatever is not the orientation type gets the tune names, so a further entry in kEnums needs a
// case of its own here.
QStringList ValuesOf(const char* type) {
  return QLatin1String(type) == QLatin1String(kOrientationTypeName) ? OrientationNames() : TuneNames();
}

}  // namespace

// The place in the list is the value: the type is stored as an int, so the order must stay that of
// the byte's values.
QStringList OrientationNames() {
  QStringList names;
  for (const char* name : kOrientationNames) names.append(QString::fromLatin1(name));
  return names;
}

// As with the orientations, name i stands for byte value i, so no tune may be left out or moved.
QStringList TuneNames() {
  QStringList names;
  for (std::size_t i = 0; i < kTuneNames.size(); ++i) {
    names.append(QString::fromStdString(TuneTitle(static_cast<int>(i))));
  }
  return names;
}

// Index 0 gives level-01.tmx. The padding to two digits also makes the order by file name the
// order by level, which the sorting of the world's maps builds on.
QString LevelMapPath(int level) {
  return QStringLiteral("%1/level-%2.tmx").arg(QLatin1String(kLevelFolder)).arg(level + 1, 2, 10, QLatin1Char('0'));
}

// The undoing of LevelMapPath, but looser: the folder is ignored and the JSON extensions are taken
// too. "level-07.tmj" gives 6, while "level-00.tmx" fits the pattern and is turned away by the
// range test.
std::optional<int> LevelOfMapFile(const QString& path) {
  static const QRegularExpression name(QStringLiteral("^level-([0-9]{2})\\.(tmx|tmj|json)$"));
  const QRegularExpressionMatch m = name.match(QFileInfo(path).fileName());
  if (!m.hasMatch()) return std::nullopt;
  const int number = m.captured(1).toInt();
  if (number < 1 || number > kLevelCount) return std::nullopt;
  return number - 1;
}

// A value that is not set leaves its key out, and ReadGameInfo gives it back as none. The checksum
// is written as text of eight digits because the reader accepts no other length.
QByteArray WriteGameInfo(const GameInfo& info) {
  QJsonObject o{{"format", kGameFormat}, {"version", kGameFormatVersion}};
  if (info.startingLevel) o.insert("starting_level_byte", *info.startingLevel);
  if (info.imageSize) o.insert("image_size", *info.imageSize);
  if (info.imageCrc) {
    o.insert("image_crc32", QString::fromStdString(HexDigits(*info.imageCrc, 8)));
  }
  return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Stops at the first fault. The raw bytes have their shape checked before Qt parses them, and
// "format" and "version" are settled before the other keys are read. Keys it does not know are
// passed over.
Result<GameInfo> ReadGameInfo(const QByteArray& bytes) {
  const auto refuse = [](const QString& what) { return Failure::Because({}, what.toStdString()); };
  // A few keys, nested one deep.
  if (const std::optional<JsonFault> fault = CheckJsonShape(bytes, 8, 1024)) {
    return refuse(QStringLiteral("at byte %1: %2").arg(fault->offset).arg(fault->what));
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) {
    return refuse(QStringLiteral("at byte %1: %2").arg(error.offset).arg(error.errorString()));
  }
  if (!doc.isObject()) return refuse(QStringLiteral("not a JSON object"));
  const QJsonObject o = doc.object();
  if (o.value("format").toString() != QLatin1String(kGameFormat)) {
    return refuse(QStringLiteral("\"format\" is not \"%1\"").arg(QLatin1String(kGameFormat)));
  }
  // The key's whole number from 0 to `max`; none when the key is not there.
  using Whole = Result<std::optional<double>>;
  // The range is tested before the cast, since converting a double too large for long long is
  // undefined. With a maximum of 255, 12 passes, 12.5 fails because the cast gives 12, and the
  // text "12" fails isDouble().
  const auto whole = [&](const char* key, double max) -> Whole {
    if (!o.contains(QLatin1String(key))) return std::optional<double>();
    const QJsonValue v = o.value(QLatin1String(key));
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < 0 || d > max || d != static_cast<double>(static_cast<long long>(d))) {
      return refuse(QStringLiteral("\"%1\" is not a whole number from 0 to %2").arg(QLatin1String(key)).arg(max));
    }
    return std::optional<double>(d);
  };
  const Whole version = whole("version", 1e9);
  if (!version) return version.error();
  // The version is the one number that must be there; the keys below may be missing.
  if (!version.value() || *version.value() > kGameFormatVersion) {
    return refuse(QStringLiteral("\"version\" is not %1: written by a later program?").arg(kGameFormatVersion));
  }
  GameInfo info;
  const Whole start = whole("starting_level_byte", 255);
  if (!start) return start.error();
  if (start.value()) info.startingLevel = static_cast<std::uint8_t>(*start.value());
  const Whole size = whole("image_size", 1e15);
  if (!size) return size.error();
  if (size.value()) info.imageSize = static_cast<long long>(*size.value());
  if (o.contains("image_crc32")) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{8}$"));
    // A JSON number here turns into an empty text and fails the pattern. Once eight digits have
    // matched, the conversion cannot fail: they fit 32 bits exactly.
    const QString text = o.value("image_crc32").toString();
    if (!hex.match(text).hasMatch()) return refuse(QStringLiteral("\"image_crc32\" is not 8 hexadecimal digits"));
    info.imageCrc = text.toUInt(nullptr, 16);
  }
  return info;
}

// Starts from the map a one-level export makes and changes two things: the tilesets are named as
// files of their own, and known property values get their project type.
TiledMap TreeLevelMap(const LevelData& level) {
  MapOrigin origin;
  origin.level = level.level;
  origin.imageCrc = level.imageCrc;
  TiledMap map =
      LevelMap(level.tiles, level.objects, {kTilesPicture, kSpritesPicture, kSpriteTopsPicture}, origin);
  // Maps lie one folder below the root, hence the step up, as in "../tilesets/tiles.tsx". The
  // embedded tileset is left in place, because GameTreeFiles writes the .tsx files from it.
  for (TilesetRef& ref : map.tilesets) {
    // The map names the tileset file; what the file holds is written once,
    // by GameTreeFiles.
    ref.source = QStringLiteral("../") + InTilesets(TilesetFileFor(ref.embedded.image.source));
  }
  for (Property& p : map.properties) {
    for (const EnumOf& e : kEnums) {
      if (p.name != QLatin1String(e.property)) continue;
      // A byte outside the type's values stays a plain int: Tiled would
      // show it as no value and could save it as another.
      const int value = p.value.toInt();
      if (value >= 0 && value < ValuesOf(e.type).size()) p.propertyType = QString::fromLatin1(e.type);
    }
  }
  return map;
}

// PlanTreeExport compares these bytes with the map on disk first. With another format or encoding,
// untouched maps would no longer be equal byte for byte and would each have to be parsed to be
// recognised.
QByteArray WriteTreeLevelMap(const LevelData& level) {
  return WriteMap(TreeLevelMap(level), TiledFormat::Xml, LayerEncoding::Csv);
}

Project GameProject() {
  Project project;
  int id = 0;
  for (const EnumOf& e : kEnums) {
    Project::EnumType t;
    t.id = ++id;
    t.name = QString::fromLatin1(e.type);
    t.storedAsInt = true;
    t.values = ValuesOf(e.type);
    project.propertyTypes.push_back(std::move(t));
  }
  return project;
}

// Lays the levels out row by row: index kWorldColumns is the first of the second row, at x 0 and y
// kWorldCellHeight. Width and height are in pixels.
World::Map WorldEntry(int level, int width, int height) {
  return {LevelMapPath(level), kWorldCellWidth * (level % kWorldColumns), kWorldCellHeight * (level / kWorldColumns),
          width, height};
}

// The orientation byte of the record decides the row width, and the rows follow from it, so a
// level's shape in the world changes with that byte.
World GameWorld(const std::vector<LevelData>& levels) {
  World world;
  for (const LevelData& l : levels) {
    const int rowWidth = RowWidthFor(l.objects[kOrientationByte]);
    world.maps.push_back(WorldEntry(l.level, rowWidth * kTileSize, MapRowsFor(rowWidth) * kTileSize));
  }
  // Makes the world file the same whatever order the levels were asked for in.
  std::sort(world.maps.begin(), world.maps.end(),
            [](const World::Map& a, const World::Map& b) { return a.fileName < b.fileName; });
  return world;
}

QStringList SharedTreeFiles() {
  QStringList files{QString::fromLatin1(kProjectFileName)};
  for (const char* picture : {kTilesPicture, kSpritesPicture, kSpriteTopsPicture}) {
    files.append(InTilesets(TilesetFileFor(QLatin1String(picture))));
    files.append(InTilesets(QLatin1String(picture)));
  }
  return files;
}

// An empty result means a picture could not be encoded, and PlanTreeExport refuses on it. The
// order puts files before those that name them: pictures, tilesets, maps, then the world. `world`
// is passed in because it can list levels that are not in `levels`.
std::vector<TreeFile> GameTreeFiles(const std::vector<LevelData>& levels, const World& world, const GameInfo& info,
                                    const Surface& tileStrip, const Surface& spriteStrip) {
  const TilesetPictures pictures = DrawTilesetPictures(tileStrip, spriteStrip);
  if (pictures.tiles.isEmpty() || pictures.sprites.isEmpty() || pictures.spriteTops.isEmpty()) return {};
  std::vector<TreeFile> files;
  files.push_back({InTilesets(kTilesPicture), pictures.tiles});
  files.push_back({InTilesets(kSpritesPicture), pictures.sprites});
  files.push_back({InTilesets(kSpriteTopsPicture), pictures.spriteTops});
  // The tileset files hold what every map's tilesets hold; any level's map
  // gives them.
  const TiledMap sample = TreeLevelMap(LevelData{});
  for (const TilesetRef& ref : sample.tilesets) {
    files.push_back({InTilesets(TilesetFileFor(ref.embedded.image.source)),
                     WriteTilesetFile(ref.embedded, TiledFormat::Xml)});
  }
  // Only the maps carry a level in their entry; the other files leave that member at its default.
  for (const LevelData& l : levels) files.push_back({LevelMapPath(l.level), WriteTreeLevelMap(l), l.level});
  files.push_back({kWorldFileName, WriteWorld(world)});
  files.push_back({kProjectFileName, WriteProject(GameProject())});
  files.push_back({kGameFileName, WriteGameInfo(info)});
  return files;
}

}  // namespace trinket::interop
