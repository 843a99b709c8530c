// Names of the map formats and layer encodings.
#include "interop/tiled_format.h"

#include <QFileInfo>
#include <array>
#include <utility>

namespace trinket::interop {

namespace {

// Serves both lookups below, so names and values convert back unchanged. An encoding without a row
// here would get an empty name and could not be chosen by name.
constexpr std::array<std::pair<LayerEncoding, const char*>, 6> kEncodingNames{{
    {LayerEncoding::Xml, "xml"},
    {LayerEncoding::Csv, "csv"},
    {LayerEncoding::Base64, "base64"},
    {LayerEncoding::Base64Zlib, "zlib"},
    {LayerEncoding::Base64Gzip, "gzip"},
    {LayerEncoding::Base64Zstd, "zstd"},
}};

}  // namespace

QString LayerEncodingName(LayerEncoding encoding) {
  for (const auto& [e, name] : kEncodingNames) {
    if (e == encoding) return QString::fromLatin1(name);
  }
  return {};
}

// The match is exact and case-sensitive: "csv" is found, "CSV" gives nullopt.
std::optional<LayerEncoding> LayerEncodingFromName(const QString& name) {
  for (const auto& [e, n] : kEncodingNames) {
    if (name == QLatin1String(n)) return e;
  }
  return std::nullopt;
}

std::optional<MapFormat> MapFormatFromFileName(const QString& fileName) {
  // Only what follows the last dot counts, in any case: "cave.v2.TMX" is Tmx, and a name without a
  // suffix gives nullopt.
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("tmx")) return MapFormat::Tmx;
  if (suffix == QLatin1String("tmj") || suffix == QLatin1String("json")) return MapFormat::Json;
  return std::nullopt;
}

}  // namespace trinket::interop
