// The cells of a Tiled tile layer as text: comma-separated gids, or
// little-endian uint32 gids in base64, uncompressed or compressed with zlib,
// gzip or Zstandard. Decompression is zlib's and libzstd's own.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

#include "files/result.h"
#include "interop/tiled/tiled_model.h"

namespace trinket::interop {

// Rows of `width` gids, each row but the last ending in a comma, one row to a
// line, as Tiled writes them.
QString EncodeCsvGids(const Gids& gids, int width);
// The base64 text of the gids for one of the base64 encodings.
QByteArray EncodeBase64Gids(const Gids& gids, LayerEncoding encoding);

// The gids of CSV text. Whitespace and newlines around the numbers and one
// trailing comma are allowed; anything else that is not an unsigned 32-bit
// number is an error, described in `error`, and so is a value past the
// first `maxCells`.
bool DecodeCsvGids(QStringView text, Gids& gids, QString& error,
                   std::size_t maxCells = static_cast<std::size_t>(-1));

// The gids of base64 text with `compression` "" (none), "zlib", "gzip" or
// "zstd". At most `maxCells` gids are unpacked: more is reported as an error
// rather than unpacked without end.
bool DecodeBase64Gids(QStringView text, const QString& compression, std::size_t maxCells,
                      Gids& gids, QString& error);

// The gids of a finite map's tile layer, checked: not in chunks, the map's
// `width` x `height`, with data, its text decoded (CSV up to `maxCsvCells`
// values, base64 up to the map's cells) and exactly width x height gids.
// `unit` names the map's cells in messages ("tiles", "cells"). A failure
// saying why otherwise.
Result<Gids> TileLayerGids(const Layer& layer, int width, int height, const QString& unit, std::size_t maxCsvCells);

}  // namespace trinket::interop
