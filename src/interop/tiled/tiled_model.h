// The one model of Tiled's files that every reader and writer here shares:
// maps, tilesets (embedded or in .tsx / .tsj files), object templates, the
// table of global tile ids, worlds and projects.
//
// How to use it:
// - Writing: build a TiledMap (its tilesets through a GidMapper, which hands
//   out the first gids), then WriteMap() in TMX or JSON (tiled_writer.h).
//   A tileset shared by many maps is a TilesetRef with `source` set in each
//   map and one WriteTilesetFile() of its own; a .world and a
//   .tiled-project are a World and a Project, written by WriteWorld() and
//   WriteProject().
// - Reading: ReadMap() (tiled_reader.h) parses into the same TiledMap,
//   within ReadLimits; a TiledFiles cache (tiled_files.h) reads each
//   external tileset and template once, within one byte budget for the
//   whole read; GidMapper turns a cell's gid into its tileset and local id.
// Nothing here knows about levels: tiled_map.h makes a level's map and
// tiled_import.h reads one back.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace trinket::interop {

// Tiled writes every file in one of two forms.
enum class TiledFormat {
  Xml,   // .tmx, .tsx, .tx
  Json,  // .tmj, .tsj, .tj, .json, .world, .tiled-project
};

// The form by the file's extension, for any of Tiled's files.
std::optional<TiledFormat> TiledFormatFromFileName(const QString& fileName);
// The form of a map file by its name: .tmx, or .tmj / .json only.
std::optional<TiledFormat> MapFormatFromFileName(const QString& fileName);
// By the first character past any byte-order mark and white space: '<' is
// XML, '{' or '[' JSON; otherwise nothing.
std::optional<TiledFormat> SniffFormat(const QByteArray& bytes);

// How the cells of a tile layer are stored.
enum class LayerEncoding {
  Xml,         // one <tile gid> per cell (TMX only; deprecated by Tiled)
  Csv,         // comma-separated gids (a plain array in JSON)
  Base64,      // little-endian uint32 gids in base64
  Base64Zlib,  // ... compressed with zlib
  Base64Gzip,  // ... compressed with gzip
  Base64Zstd,  // ... compressed with Zstandard
};
// "xml", "csv", "base64", "zlib", "gzip", "zstd".
QString LayerEncodingName(LayerEncoding encoding);
std::optional<LayerEncoding> LayerEncodingFromName(const QString& name);

using Gids = std::vector<std::uint32_t>;

// What is wrong with a file, and where in it ("line 3: ..."); `where` names
// the file when it is not the map itself ("tileset \"a.tsx\"").
struct FileError {
  explicit FileError(QString what, QString in = {}) : message(std::move(what)), where(std::move(in)) {}
  QString message;
  QString where;
};

struct Property {
  QString name;
  QString type = QStringLiteral("string");  // int, float, bool, color, file, object, class
  QVariant value;        // the text of a TMX value; a JSON value as it stands
  QString propertyType;  // a project's custom type ("Tune"), "" for none
};
using Properties = std::vector<Property>;

// The last property of that name (the one Tiled keeps), or none.
const Property* FindProperty(const Properties& properties, const QString& name);

struct TilesetImage {
  QString source;  // relative to the file that holds the tileset
  int width = 0;
  int height = 0;
};

struct Tileset {
  QString name;
  int tileWidth = 0;
  int tileHeight = 0;
  std::optional<int> tileCount;
  int columns = 0;
  int spacing = 0;
  int margin = 0;
  TilesetImage image;       // empty source for a collection of images
  QString objectAlignment;  // "" when unspecified
  std::map<int, std::pair<int, int>> tileSizes;  // per tile, in a collection of images
  Properties properties;
};

// A tileset as a map or a template names it: embedded, or in a file of its
// own.
struct TilesetRef {
  std::int64_t firstGid = 0;
  QString source;  // the external file as written, relative to `folder`; "" when embedded
  QString folder;  // the folder of the file that names it, relative to the map's
  Tileset embedded;
  int line = 0;  // where it is named, for messages (0 in JSON)

  bool external() const { return !source.isEmpty(); }
  // The external file relative to the map's folder (or absolute).
  QString path() const;
};

struct ObjectTemplate;

struct MapObject {
  std::optional<int> id;
  std::optional<QString> name;
  QString type;                      // the object's class ("character")
  std::optional<std::uint32_t> gid;  // tile objects only, flags included
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> rotation;
  bool visible = true;
  Properties properties;
  QString templateSource;  // relative to `folder`
  QString folder;
  int position = 0;  // 1-based place in its layer
  // Set by withTemplate when the tile comes from the template: its gid then
  // counts in the template's tileset (none when the template names none),
  // not in the map's.
  bool tileFromTemplate = false;
  std::optional<TilesetRef> templateTileset;

  bool fromTemplate() const { return !templateSource.isEmpty(); }
  // The template file relative to the map's folder (or absolute).
  QString templatePath() const;
  // This instance over its template: what the instance leaves out comes
  // from the template, and the instance's properties follow the template's
  // (the last of a name counts).
  MapObject withTemplate(const ObjectTemplate& base) const;
};

struct ObjectTemplate {
  std::optional<TilesetRef> tileset;
  MapObject object;
};

struct Layer {
  enum class Kind { Tile, Object, Image, Group, Other };
  Kind kind = Kind::Other;
  QString name;
  std::optional<int> id;
  double offsetX = 0;
  double offsetY = 0;
  bool visible = true;
  Properties properties;
  // Tile layers: the size and the cells, either as gids already (the XML
  // form, a JSON array, or a layer to write) or as text still to decode.
  int width = 0;
  int height = 0;
  bool hasData = false;
  bool hasChunks = false;
  QString encoding;     // "", "csv" or "base64"
  QString compression;  // "", "zlib", "gzip", "zstd"
  bool dataIsText = false;
  QString dataText;
  Gids gids;
  // Object layers.
  QString drawOrder;  // "index", "topdown" or "" (unspecified)
  std::vector<MapObject> objects;
  // Group layers.
  std::vector<Layer> children;
};

struct TiledMap {
  QString orientation = QStringLiteral("orthogonal");
  QString renderOrder = QStringLiteral("right-down");
  int width = 0;
  int height = 0;
  int tileWidth = 0;
  int tileHeight = 0;
  bool infinite = false;
  int nextLayerId = 1;
  int nextObjectId = 1;
  Properties properties;
  std::vector<TilesetRef> tilesets;
  std::vector<Layer> layers;
};

// The table of global tile ids of a map: which tileset a gid counts in, and
// the flag bits Tiled keeps in its top four bits.
class GidMapper {
 public:
  static constexpr std::uint32_t kFlipHorizontal = 0x80000000u;
  static constexpr std::uint32_t kFlipVertical = 0x40000000u;
  static constexpr std::uint32_t kFlipDiagonal = 0x20000000u;
  static constexpr std::uint32_t kRotateHexagonal = 0x10000000u;
  static constexpr std::uint32_t kFlags = kFlipHorizontal | kFlipVertical | kFlipDiagonal | kRotateHexagonal;

  static std::uint32_t flagsOf(std::uint32_t gid) { return gid & kFlags; }
  static std::uint32_t withoutFlags(std::uint32_t gid) { return gid & ~kFlags; }
  // A gid as messages show it: decimal, or hexadecimal when it has flags.
  static QString text(std::uint32_t gid);

  // An empty table, for a writer to fill with append().
  GidMapper() = default;
  // The table of tilesets as a map lists them, in any order.
  explicit GidMapper(const std::vector<TilesetRef>& tilesets);

  // Writing: the next tileset goes after the last, holding `tileCount`
  // tiles; returns its first gid (1 for the first).
  std::uint32_t append(int tileCount);

  struct Tile {
    std::size_t tileset;  // its place in the list the table was made from
    std::int64_t firstGid;
    std::int64_t local;  // gid minus firstGid
  };
  // The tileset a gid (flags already masked) counts in: the one with the
  // largest first gid not above it. None for 0 or a gid below them all.
  std::optional<Tile> find(std::uint32_t gid) const;

 private:
  std::vector<std::pair<std::int64_t, std::size_t>> starts_;  // (firstGid, place), ascending
  std::int64_t next_ = 1;
};

// A .world file: maps laid out side by side.
struct World {
  struct Map {
    QString fileName;  // relative to the world file
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  std::vector<Map> maps;
  bool onlyShowAdjacentMaps = false;
};

// A .tiled-project file: its folders and custom property types (enums).
struct Project {
  struct EnumType {
    int id = 0;
    QString name;
    bool storedAsInt = true;  // "storageType": "int", else "string"
    QStringList values;
    bool valuesAsFlags = false;
  };
  QStringList folders{QStringLiteral(".")};
  std::vector<EnumType> propertyTypes;
  Properties properties;
};

// `source` relative to `folder` (both relative to the map's folder), tidied;
// an absolute source stays as it is.
QString JoinPath(const QString& folder, const QString& source);
// The folder part of a path relative to the map's folder ("" for the map's
// own folder).
QString FolderOf(const QString& path);

}  // namespace trinket::interop
