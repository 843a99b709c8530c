// Reading Tiled's files, TMX and JSON alike, into one model: maps, external
// tilesets (.tsx / .tsj) and object templates (.tx / .tj). Only what a
// level can be made of is kept; unknown elements, keys and attributes are
// passed over. XML is read with QXmlStreamReader and JSON with
// QJsonDocument. Malformed input throws a FileError saying where.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "interop/tiled_format.h"
#include "interop/tiled_layer_data.h"

namespace trinket::interop {

// What is wrong with a file, and where in it ("line 3, column 7: ...").
struct FileError {
  QString message;
};

struct Property {
  QString name;
  QString type;    // "string" when the file gives none
  QVariant value;  // the text of a TMX value; a JSON value as it stands
};
using Properties = std::vector<Property>;

struct Tileset {
  QString name;
  int tileWidth = 0;
  int tileHeight = 0;
  std::optional<int> tileCount;
  QString objectAlignment;             // "" when unspecified
  std::map<int, std::pair<int, int>> tileSizes;  // per tile, in a collection of images
};

// A tileset as a map or a template names it: embedded, or in a file of its own.
struct TilesetRef {
  std::int64_t firstGid = 0;
  QString source;  // the external file as written, relative to `folder`; "" when embedded
  QString folder;  // the folder of the file that names it, relative to the map's
  Tileset embedded;
  int line = 0;    // where it is named, for messages (0 in JSON)
};

struct MapObject {
  std::optional<int> id;
  std::optional<QString> name;
  std::optional<std::uint32_t> gid;  // tile objects only
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> rotation;
  Properties properties;
  QString templateSource;  // relative to `folder`
  QString folder;
  int position = 0;        // 1-based place in its layer
};

struct Layer {
  enum class Kind { Tile, Object, Image, Group, Other };
  Kind kind = Kind::Other;
  QString name;
  std::optional<int> id;
  double offsetX = 0;
  double offsetY = 0;
  // Tile layers: the size and the cells, either as gids already (the XML
  // form, a JSON array) or as text still to decode.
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
  std::vector<MapObject> objects;
  // Group layers.
  std::vector<Layer> children;
};

struct TiledMap {
  QString orientation;
  int width = 0;
  int height = 0;
  int tileWidth = 0;
  int tileHeight = 0;
  bool infinite = false;
  Properties properties;
  std::vector<TilesetRef> tilesets;
  std::vector<Layer> layers;
};

struct ObjectTemplate {
  std::optional<TilesetRef> tileset;
  MapObject object;
};

enum class FileKind { Xml, Json };
// By the first character past any byte-order mark and white space: '<' is
// XML, '{' or '[' JSON; otherwise nothing.
std::optional<FileKind> SniffFileKind(const QByteArray& bytes);

// Each throws FileError. `folder` is where the file lies, relative to the
// map's folder ("" for the map itself); references inside it are kept
// relative to that.
TiledMap ReadMap(const QByteArray& bytes, FileKind kind);
Tileset ReadTilesetFile(const QByteArray& bytes, FileKind kind);
ObjectTemplate ReadTemplateFile(const QByteArray& bytes, FileKind kind, const QString& folder);

// `source` relative to `folder` (both relative to the map's folder), tidied;
// an absolute source stays as it is.
QString JoinPath(const QString& folder, const QString& source);

}  // namespace trinket::interop
