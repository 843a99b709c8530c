// Layer data: CSV and base64 text, and the three compressions Tiled offers.
#include "interop/tiled/tiled_layer_data.h"

#include "interop/shown_text.h"

#include <zlib.h>
#include <zstd.h>

namespace trinket::interop {

namespace {

// Turns gids into the text of a tile layer and back. Encoding writes decimal CSV, or lays the gids
// out as little-endian bytes that are compressed if asked and then written as base64. Decoding
// reverses this under a cell limit: base64 text loses its whitespace, is decoded, unpacked by
// Inflate or ZstdDecompress, and reassembled four bytes at a time. TileLayerGids sits on top: it
// checks the layer's shape before its data, picks a decoder by the encoding's name and turns the
// error string into a failure. The functions share no state.
constexpr int kBytesPerGid = 4;
// zlib's window bits: 15 for a zlib stream, +16 for gzip, +32 to accept
// either header when reading.
constexpr int kZlibWindowBits = 15;
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kAnyHeaderWindowBits = 15 + 32;

// Shifts put the low byte first whatever the host's byte order is: gid 258 (0x102) becomes the
// bytes 02 01 00 00.
QByteArray LittleEndianBytes(const Gids& gids) {
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(gids.size() * kBytesPerGid));
  for (const std::uint32_t gid : gids) {
    for (int b = 0; b < kBytesPerGid; ++b) bytes.append(static_cast<char>((gid >> (8 * b)) & 0xFF));
  }
  return bytes;
}

// Compresses all of `raw` in one deflate call; `windowBits` chooses the zlib or gzip wrapper. A
// failure gives an empty array, which even empty input does not, since a finished stream has a
// header and trailer.
QByteArray Deflate(const QByteArray& raw, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return {};
  }
  // deflateBound needs the initialised stream, because the bound depends on its wrapper and
  // settings. With that much room a single Z_FINISH call can end the stream, so no output loop is
  // needed.
  QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(raw.size()))), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // total_out is read before deflateEnd tears the stream down.
  out.resize(static_cast<qsizetype>(stream.total_out));
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : QByteArray();
}

QByteArray ZstdCompress(const QByteArray& raw) {
  QByteArray out(static_cast<qsizetype>(ZSTD_compressBound(static_cast<std::size_t>(raw.size()))), '\0');
  const std::size_t n = ZSTD_compress(out.data(), static_cast<std::size_t>(out.size()), raw.constData(),
                                      static_cast<std::size_t>(raw.size()), ZSTD_CLEVEL_DEFAULT);
  // The return value is either a length or an error code, so it must be tested before it is used
  // as a size.
  if (ZSTD_isError(n)) return {};
  out.resize(static_cast<qsizetype>(n));
  return out;
}

// Inflates a zlib or gzip stream into at most `limit` bytes. Fails on
// damaged data, on a stream that ends early, on bytes after its end and on
// output beyond `limit`.
bool Inflate(const QByteArray& packed, std::size_t limit, QByteArray& out, QString& error) {
  z_stream stream{};
  if (inflateInit2(&stream, kAnyHeaderWindowBits) != Z_OK) {
    error = QStringLiteral("the decompressor could not start");
    return false;
  }
  // The one byte beyond `limit` tells output that just fits from output that is too long. For 480
  // cells the limit is 1920 and the buffer 1921: 1920 bytes produced are accepted, 1921 mean there
  // was too much.
  out = QByteArray(static_cast<qsizetype>(limit + 1), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  // What the checks below need is copied out here, so that inflateEnd can run once, ahead of every
  // return.
  const std::size_t produced = stream.total_out;
  const uInt leftOver = stream.avail_in;
  const QString message = stream.msg != nullptr ? QString::fromLatin1(stream.msg) : QString();
  inflateEnd(&stream);
  // Tested before the result code: a full output buffer usually also stops inflate short of
  // Z_STREAM_END, and the data would then be reported as damaged instead of too large.
  if (produced > limit) {
    error = QStringLiteral("it unpacks to more than %1 bytes").arg(limit);
    return false;
  }
  if (result != Z_STREAM_END) {
    error = result == Z_DATA_ERROR && !message.isEmpty()
                ? QStringLiteral("the compressed data is damaged (%1)").arg(message)
                : QStringLiteral("the compressed data is damaged or cut short");
    return false;
  }
  // inflate stops at the end of the first stream, so a second gzip member counts as left-over
  // bytes and is refused.
  if (leftOver != 0) {
    error = QStringLiteral("%1 bytes follow the end of the compressed data").arg(leftOver);
    return false;
  }
  out.resize(static_cast<qsizetype>(produced));
  return true;
}

// Unpacks one or more zstd frames into at most `limit` bytes, with the same spare byte as Inflate.
// Unlike there, frames that follow one another are joined.
bool ZstdDecompress(const QByteArray& packed, std::size_t limit, QByteArray& out, QString& error) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  if (context == nullptr) {
    error = QStringLiteral("the decompressor could not start");
    return false;
  }
  out = QByteArray(static_cast<qsizetype>(limit + 1), '\0');
  ZSTD_inBuffer in{packed.constData(), static_cast<std::size_t>(packed.size()), 0};
  ZSTD_outBuffer dst{out.data(), static_cast<std::size_t>(out.size()), 0};
  std::size_t result = 1;
  // Frames follow each other until the input is used up; a frame that is
  // not finished when the input ends is cut short.
  for (;;) {
    const std::size_t inBefore = in.pos;
    const std::size_t outBefore = dst.pos;
    result = ZSTD_decompressStream(context, &dst, &in);
    if (ZSTD_isError(result)) break;
    if (dst.pos == dst.size) break;                  // past the limit
    // A zero result only says that the current frame is complete and flushed. Input may remain,
    // and then the next turn starts another frame.
    if (result == 0 && in.pos == in.size) break;     // done
    // Without this exit, input that ends inside a frame would keep the loop turning. The non-zero
    // result left behind becomes the "cut short" error below.
    if (in.pos == inBefore && dst.pos == outBefore) break;  // no progress: cut short
  }
  ZSTD_freeDCtx(context);
  if (ZSTD_isError(result)) {
    error = QStringLiteral("the compressed data is damaged (%1)").arg(QString::fromLatin1(ZSTD_getErrorName(result)));
    return false;
  }
  // Comes before the test of `result`, since stopping at a full buffer can leave a frame
  // unfinished without the data being cut short.
  if (dst.pos > limit) {
    error = QStringLiteral("it unpacks to more than %1 bytes").arg(limit);
    return false;
  }
  if (result != 0) {
    error = QStringLiteral("the compressed data is cut short");
    return false;
  }
  out.resize(static_cast<qsizetype>(dst.pos));
  return true;
}

// Accepts ASCII digits only. The check by character comes first so that the number conversion
// never gets to accept a sign or a space by its own rules.
bool ParseGid(QStringView token, std::uint32_t& gid) {
  if (token.isEmpty()) return false;
  for (const QChar c : token) {
    if (c < u'0' || c > u'9') return false;
  }
  bool ok = false;
  const qulonglong value = token.toULongLong(&ok, 10);
  // `ok` is false for numbers beyond 64 bits; the comparison catches the rest, so 4294967295
  // passes and 4294967296 does not.
  if (!ok || value > 0xFFFFFFFFull) return false;
  gid = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

QString EncodeCsvGids(const Gids& gids, int width) {
  QString text;
  text.reserve(static_cast<qsizetype>(gids.size() * 4));
  for (std::size_t i = 0; i < gids.size(); ++i) {
    text += QString::number(gids[i]);
    // Leaving before the separators keeps the last value free of a comma and newline. With width
    // 2, the gids 1 2 3 4 give "1,2," and "3,4" on two lines; a width of 0 or less gives one line.
    if (i + 1 == gids.size()) break;
    text += QLatin1Char(',');
    if (width > 0 && (i + 1) % static_cast<std::size_t>(width) == 0) text += QLatin1Char('\n');
  }
  return text;
}

QByteArray EncodeBase64Gids(const Gids& gids, LayerEncoding encoding) {
  const QByteArray raw = LittleEndianBytes(gids);
  switch (encoding) {
    case LayerEncoding::Base64Zlib: return Deflate(raw, kZlibWindowBits).toBase64();
    case LayerEncoding::Base64Gzip: return Deflate(raw, kGzipWindowBits).toBase64();
    case LayerEncoding::Base64Zstd: return ZstdCompress(raw).toBase64();
    // These encodings add no compression and fall through to plain base64 of the raw bytes.
    case LayerEncoding::Base64:
    case LayerEncoding::Csv:
    case LayerEncoding::Xml: break;
  }
  return raw.toBase64();
}

// `gids` is emptied first and filled as values are read, so after an error it holds the values
// before the bad one.
bool DecodeCsvGids(QStringView text, Gids& gids, QString& error, std::size_t maxCells) {
  gids.clear();
  // Value by value, without splitting the text first: a flood of commas
  // costs no more than the gids it may give.
  qsizetype start = 0;
  for (std::size_t n = 1;; ++n) {
    qsizetype end = text.indexOf(u',', start);
    const bool last = end < 0;
    if (last) end = text.size();
    const QStringView token = text.mid(start, end - start).trimmed();
    // "1,2," ends here at its third, empty token with two gids. Empty text has n at 1 and goes on
    // to the error, as does the gap in "1,,2", which is not the last token.
    if (token.isEmpty() && last && n > 1) break;  // a trailing comma
    std::uint32_t gid = 0;
    if (!ParseGid(token, gid)) {
      const QString shown = ShownText(token, 20);
      error = token.isEmpty() ? QStringLiteral("value %1 of the CSV data is empty").arg(n)
                              : QStringLiteral("value %1 of the CSV data, '%2', is not a tile id from 0 to 4294967295")
                                    .arg(n)
                                    .arg(shown);
      return false;
    }
    // Tested just before the append, so exactly `maxCells` values are allowed, and a trailing
    // comma after the last of them has already left the loop.
    if (gids.size() >= maxCells) {
      error = QStringLiteral("the CSV data holds more than %1 cells").arg(maxCells);
      return false;
    }
    gids.push_back(gid);
    if (last) break;
    start = end + 1;
  }
  return true;
}

bool DecodeBase64Gids(QStringView text, const QString& compression, std::size_t maxCells, Gids& gids,
                      QString& error) {
  gids.clear();
  QByteArray base64;
  base64.reserve(text.size());
  for (const QChar c : text) {
    // The strict decoding below aborts on characters outside the alphabet, so line breaks and
    // indentation have to go first.
    if (c.isSpace()) continue;
    // Must precede the cast to char, which would keep only the low byte: U+0141 would turn into a
    // valid 'A'.
    if (c.unicode() > 0x7F) {
      error = QStringLiteral("the base64 data holds a character that is not base64");
      return false;
    }
    base64.append(static_cast<char>(c.unicode()));
  }
  const QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) {
    error = QStringLiteral("the base64 data is malformed");
    return false;
  }
  const std::size_t limit = maxCells * kBytesPerGid;
  QByteArray raw;
  if (compression.isEmpty()) {
    raw = *decoded;
    if (static_cast<std::size_t>(raw.size()) > limit) {
      error = QStringLiteral("it holds more than %1 bytes").arg(limit);
      return false;
    }
  } else if (compression == QLatin1String("zlib") || compression == QLatin1String("gzip")) {
    if (!Inflate(*decoded, limit, raw, error)) {
      // Both texts go into one arg call, so a percent marker inside the first is not taken for a
      // place to fill.
      error = QStringLiteral("%1 data: %2").arg(compression, error);
      return false;
    }
  } else if (compression == QLatin1String("zstd")) {
    if (!ZstdDecompress(*decoded, limit, raw, error)) {
      error = QStringLiteral("zstd data: %1").arg(error);
      return false;
    }
  } else {
    error = QStringLiteral("the compression '%1' is not one of zlib, gzip and zstd").arg(ShownText(compression, 20));
    return false;
  }
  // Only whole gids are required here; too few cells still pass, and TileLayerGids compares the
  // count.
  if (raw.size() % kBytesPerGid != 0) {
    error = QStringLiteral("the data is %1 bytes long, not a whole number of 4-byte tile ids").arg(raw.size());
    return false;
  }
  // The bytes must be read as unsigned: a negative char would extend its sign over the higher
  // bytes. 01 01 00 00 gives 1 + 256 = 257.
  const auto* p = reinterpret_cast<const unsigned char*>(raw.constData());
  gids.reserve(static_cast<std::size_t>(raw.size() / kBytesPerGid));
  for (qsizetype i = 0; i < raw.size(); i += kBytesPerGid) {
    gids.push_back(static_cast<std::uint32_t>(p[i]) | static_cast<std::uint32_t>(p[i + 1]) << 8 |
                   static_cast<std::uint32_t>(p[i + 2]) << 16 | static_cast<std::uint32_t>(p[i + 3]) << 24);
  }
  return true;
}

Result<Gids> TileLayerGids(const Layer& layer, int width, int height, const QString& unit, std::size_t maxCsvCells) {
  const auto refuse = [](const QString& why) { return Failure::Because({}, why.toStdString()); };
  if (layer.hasChunks) return refuse(QStringLiteral("its data is in chunks, as an infinite map's"));
  if (layer.width != width || layer.height != height) {
    return refuse(QStringLiteral("the layer is %1 x %2 %3, the map %4 x %5")
                      .arg(layer.width)
                      .arg(layer.height)
                      .arg(unit)
                      .arg(width)
                      .arg(height));
  }
  if (!layer.hasData) return refuse(QStringLiteral("the layer has no data"));
  const auto cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Used as it stands when the layer's data is not text; otherwise the decoders clear it and fill
  // it anew.
  Gids gids = layer.gids;
  if (layer.dataIsText) {
    QString error;
    bool decoded = false;
    if (layer.encoding == QLatin1String("csv")) {
      // CSV has its own limit, so a text with more values than the map has cells, yet within
      // `maxCsvCells`, is read to its end and refused below with its real count. Base64 is stopped
      // at the map's cells while it is unpacked.
      decoded = DecodeCsvGids(layer.dataText, gids, error, maxCsvCells);
    } else if (layer.encoding == QLatin1String("base64")) {
      decoded = DecodeBase64Gids(layer.dataText, layer.compression, cells, gids, error);
    } else {
      error = QStringLiteral("the encoding '%1' is not csv or base64").arg(ShownText(layer.encoding, 20));
    }
    if (!decoded) return refuse(error);
  }
  // Catches what the decoders let through, such as too few cells, and covers gids that did not
  // come from text too.
  if (gids.size() != cells) {
    return refuse(
        QStringLiteral("it holds %1 cells, not the %2 of a %3 x %4 map").arg(gids.size()).arg(cells).arg(width).arg(height));
  }
  return gids;
}

}  // namespace trinket::interop
