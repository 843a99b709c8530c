// The model's own rules: file forms by name and by content, the gid table,
// template merging and paths relative to the map.
#include "interop/tiled/tiled_model.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>

#include "rom/number_text.h"

namespace trinket::interop {

namespace {

// Tells a file's form from its name or first character, lays an object over its template and maps
// tile ids to tilesets. These functions work on names and values and open no file. GidMapper's
// table is either built from a map's tilesets or filled by append(), and find() relies on its
// ascending order. The encoding table here serves both lookups below, which keeps name and value
// inverse to each other.
constexpr std::array<std::pair<LayerEncoding, const char*>, 6> kEncodingNames{{
    {LayerEncoding::Xml, "xml"},
    {LayerEncoding::Csv, "csv"},
    {LayerEncoding::Base64, "base64"},
    {LayerEncoding::Base64Zlib, "zlib"},
    {LayerEncoding::Base64Gzip, "gzip"},
    {LayerEncoding::Base64Zstd, "zstd"},
}};

}  // namespace

std::optional<TiledFormat> TiledFormatFromFileName(const QString& fileName) {
  // The suffix is what follows the last dot, so "LEVEL.1.TMX" gives "tmx".
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  for (const char* xml : {"tmx", "tsx", "tx"}) {
    if (suffix == QLatin1String(xml)) return TiledFormat::Xml;
  }
  for (const char* json : {"tmj", "tsj", "tj", "json", "world", "tiled-project"}) {
    if (suffix == QLatin1String(json)) return TiledFormat::Json;
  }
  return std::nullopt;
}

std::optional<TiledFormat> MapFormatFromFileName(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("tmx")) return TiledFormat::Xml;
  if (suffix == QLatin1String("tmj") || suffix == QLatin1String("json")) return TiledFormat::Json;
  return std::nullopt;
}

std::optional<TiledFormat> SniffFormat(const QByteArray& bytes) {
  // The mark's three bytes must be passed first: none of them is white space, so the loop below
  // would stop on them.
  qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r')) ++i;
  if (i == bytes.size()) return std::nullopt;
  if (bytes[i] == '<') return TiledFormat::Xml;
  if (bytes[i] == '{' || bytes[i] == '[') return TiledFormat::Json;
  return std::nullopt;
}

QString LayerEncodingName(LayerEncoding encoding) {
  for (const auto& [e, name] : kEncodingNames) {
    if (e == encoding) return QString::fromLatin1(name);
  }
  return {};
}

std::optional<LayerEncoding> LayerEncodingFromName(const QString& name) {
  for (const auto& [e, n] : kEncodingNames) {
    if (name == QLatin1String(n)) return e;
  }
  return std::nullopt;
}

const Property* FindProperty(const Properties& properties, const QString& name) {
  // Searched from the back, so a later duplicate hides an earlier one. The pointer leads into the
  // given list and lasts while that list is unchanged.
  for (auto p = properties.rbegin(); p != properties.rend(); ++p) {
    if (p->name == name) return &*p;
  }
  return nullptr;
}

QString TilesetRef::path() const { return JoinPath(folder, source); }

QString MapObject::templatePath() const { return JoinPath(folder, templateSource); }

MapObject MapObject::withTemplate(const ObjectTemplate& base) const {
  // Id, coordinates, position and visibility stay the instance's own.
  MapObject o = *this;
  const MapObject& t = base.object;
  if (!o.name) o.name = t.name;
  if (o.type.isEmpty()) o.type = t.type;
  if (!o.gid && t.gid) {
    o.gid = t.gid;
    o.tileFromTemplate = true;
    o.templateTileset = base.tileset;
  }
  if (!o.width) o.width = t.width;
  if (!o.height) o.height = t.height;
  if (!o.rotation) o.rotation = t.rotation;
  Properties merged = t.properties;
  merged.insert(merged.end(), properties.begin(), properties.end());
  o.properties = std::move(merged);
  return o;
}

QString GidMapper::text(std::uint32_t gid) {
  return flagsOf(gid) != 0 ? QString::fromStdString(HexText(gid, 8))
                           : QString::number(gid);
}

GidMapper::GidMapper(const std::vector<TilesetRef>& tilesets) {
  starts_.reserve(tilesets.size());
  for (std::size_t i = 0; i < tilesets.size(); ++i) {
    // A first gid below 1 gets no entry, yet i still counts it, so a place found later indexes the
    // caller's full list.
    if (tilesets[i].firstGid >= 1) starts_.emplace_back(tilesets[i].firstGid, i);
  }
  // Stable: of two tilesets with one first gid, the first listed counts.
  std::stable_sort(starts_.begin(), starts_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::uint32_t GidMapper::append(int tileCount) {
  // On an empty table append(256) returns 1 and moves next_ to 257; append(96) then returns 257. A
  // negative count moves nothing.
  const std::int64_t first = next_;
  starts_.emplace_back(first, starts_.size());
  next_ += std::max(tileCount, 0);
  return static_cast<std::uint32_t>(first);
}

std::optional<GidMapper::Tile> GidMapper::find(std::uint32_t gid) const {
  if (gid == 0) return std::nullopt;
  const std::int64_t g = gid;
  // The first start above the gid; the one before it holds the gid. Among
  // equal starts, the first listed.
  auto above = std::upper_bound(starts_.begin(), starts_.end(), g,
                                [](std::int64_t v, const auto& s) { return v < s.first; });
  if (above == starts_.begin()) return std::nullopt;
  auto at = std::prev(above);
  // With starts 1, 257 and 257 again, gid 300 lands on the last 257; this steps back to the first
  // of them, and local becomes 43. Whether the tileset holds that many tiles is not checked here.
  const auto first = std::lower_bound(starts_.begin(), above, at->first,
                                      [](const auto& s, std::int64_t v) { return s.first < v; });
  return Tile{first->second, first->first, g - first->first};
}

QString JoinPath(const QString& folder, const QString& source) {
  if (QDir::isAbsolutePath(source) || folder.isEmpty()) return QDir::cleanPath(source);
  // Folder "sets" with source "../a.png" gives "a.png".
  return QDir::cleanPath(folder + QLatin1Char('/') + source);
}

QString FolderOf(const QString& path) {
  const QString folder = QFileInfo(path).path();
  // A bare file name has the folder "." in QFileInfo; as "" it lets JoinPath leave the source
  // without a prefix.
  return folder == QLatin1String(".") ? QString() : folder;
}

}  // namespace trinket::interop
