// Layer data: every encoding gives back the gids it was made from, and
// damaged, short or overlong data is refused with the reason, never read
// past or unpacked without end.
#include "interop/tiled/tiled_layer_data.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

namespace trinket::interop {
namespace {

// Pins down the layer codecs by round trip and by refusal. Encoding tests push gids through
// EncodeBase64Gids or EncodeCsvGids and back, while refusal tests feed in hand-made text and look
// for a fragment of the error. Raw, Zlib, Zstd and Base64Of build that input directly on zlib,
// zstd and Qt, so the decoder is also checked against data its own encoder did not make. Most
// base64 tests use 480 cells, so the unpacked limit is 480 * 4 = 1920 bytes.
Gids SomeGids() {
  Gids gids;
  for (std::uint32_t i = 0; i < 480; ++i) gids.push_back(1 + (i * 37) % 256);
  gids[7] = 0xFFFFFFFFu;  // all 32 bits survive
  // Unlike the all-ones gid above, this one changes when its bytes are swapped (to 0x01000080), so
  // a byte order mistake on one side shows.
  gids[8] = 0x80000001u;
  return gids;
}

TEST(LayerData, EveryBase64EncodingGivesBackItsGids) {
  const Gids gids = SomeGids();
  for (const auto& [encoding, compression] :
       {std::pair{LayerEncoding::Base64, ""}, std::pair{LayerEncoding::Base64Zlib, "zlib"},
        std::pair{LayerEncoding::Base64Gzip, "gzip"}, std::pair{LayerEncoding::Base64Zstd, "zstd"}}) {
    SCOPED_TRACE(compression);
    const QByteArray text = EncodeBase64Gids(gids, encoding);
    ASSERT_FALSE(text.isEmpty());
    Gids back;
    QString error;
    // Tiled puts the data between newlines and indentation.
    ASSERT_TRUE(DecodeBase64Gids(QString::fromLatin1("\n   " + text + "\n  "), compression, 480, back, error))
        << error.toStdString();
    EXPECT_EQ(back, gids);
  }
}

TEST(LayerData, TheCompressionsAreTheRealFormats) {
  // zlib's own header for zlib, the gzip magic for gzip, the zstd frame magic.
  const Gids gids = SomeGids();
  // A round trip alone would also pass if encoder and decoder shared a private format, so the
  // leading bytes are checked after undoing only the base64.
  EXPECT_EQ(QByteArray::fromBase64(EncodeBase64Gids(gids, LayerEncoding::Base64Zlib)).at(0), '\x78');
  EXPECT_TRUE(QByteArray::fromBase64(EncodeBase64Gids(gids, LayerEncoding::Base64Gzip)).startsWith("\x1F\x8B"));
  EXPECT_TRUE(QByteArray::fromBase64(EncodeBase64Gids(gids, LayerEncoding::Base64Zstd)).startsWith("\x28\xB5\x2F\xFD"));
}

TEST(LayerData, CsvGivesBackItsGidsInTiledsLayout) {
  const Gids gids{1, 2, 3, 4, 4294967295u, 6};
  const QString text = EncodeCsvGids(gids, 3);
  // The width of 3 puts a newline after every third gid. The comma stays at the end of a full row,
  // and only the last gid has none.
  EXPECT_EQ(text, QStringLiteral("1,2,3,\n4,4294967295,6"));
  Gids back;
  QString error;
  ASSERT_TRUE(DecodeCsvGids(QStringLiteral("\n") + text + QStringLiteral("\n"), back, error));
  EXPECT_EQ(back, gids);
  // Spaces and a trailing comma are what hand edits leave behind.
  ASSERT_TRUE(DecodeCsvGids(u" 1 ,\t2,\r\n3,", back, error)) << error.toStdString();
  // The gids still held six values from the first decode, so equality here also shows that
  // decoding replaces the old contents instead of appending.
  EXPECT_EQ(back, (Gids{1, 2, 3}));
}

TEST(LayerData, MalformedCsvIsRefusedWithThePlace) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Places count from 1. A lone comma is refused because value 1 is empty, although a comma after
  // a last value is accepted above. 4294967296 is one more than the largest 32-bit gid, which the
  // CSV round trip accepts.
  for (const Case& c : {Case{"1,,2", "value 2 of the CSV data is empty"},
                        Case{"1,2,x", "value 3 of the CSV data, 'x'"},
                        Case{"1,-2", "value 2 of the CSV data, '-2'"},
                        Case{"4294967296", "value 1 of the CSV data, '4294967296'"},
                        Case{"1.5", "'1.5'"},
                        Case{"+3", "'+3'"},
                        Case{",", "value 1 of the CSV data is empty"}}) {
    SCOPED_TRACE(c.text);
    Gids gids;
    QString error;
    EXPECT_FALSE(DecodeCsvGids(QString::fromLatin1(c.text), gids, error));
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
  }
}

QString Base64Of(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

// Each cell is four 0x01 bytes, so it reads as gid 0x01010101 in either byte order.
QByteArray Raw(std::size_t cells) { return QByteArray(static_cast<qsizetype>(cells * 4), '\x01'); }

QByteArray Zlib(const QByteArray& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  QByteArray out(static_cast<qsizetype>(size), '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
           static_cast<uLong>(raw.size()));
  // compress takes the capacity in size and leaves the written length there. Without this cut the
  // unused zeros would follow the stream, and bytes after the end are a refusal of their own.
  out.resize(static_cast<qsizetype>(size));
  return out;
}

QByteArray Zstd(const QByteArray& raw) {
  QByteArray out(static_cast<qsizetype>(ZSTD_compressBound(static_cast<std::size_t>(raw.size()))), '\0');
  // The inner call finishes before resize runs, so it still sees the full bound as its capacity,
  // and its return value becomes the frame's length.
  out.resize(static_cast<qsizetype>(
      ZSTD_compress(out.data(), static_cast<std::size_t>(out.size()), raw.constData(), static_cast<std::size_t>(raw.size()), 3)));
  return out;
}

TEST(LayerData, DamagedCompressedDataIsRefused) {
  const QByteArray zlib = Zlib(Raw(480));
  const QByteArray zstd = Zstd(Raw(480));
  QByteArray flipped = zlib;
  // Byte 5 lies past the two-byte zlib header, so the header stays valid and the damage is met
  // only while unpacking. XOR with a nonzero value changes the byte whatever it held.
  flipped[5] = static_cast<char>(flipped[5] ^ 0x55);
  struct Case {
    const char* name;
    QString text;
    const char* compression;
    const char* reason;
  };
  // Each row spoils one thing, so its reason can't come from another check: the lz4 row, for one,
  // carries a correct 1920 bytes. Raw(481) is 1924 bytes, a single gid over the limit, while the
  // 10,000,000 zeros exceed it by far from a small input. Seven bytes make one gid with three left
  // over.
  const Case cases[] = {
      {"not base64", QStringLiteral("AAAA*AAA"), "", "the base64 data is malformed"},
      {"not ascii", QStringLiteral("AAAA\u00e9AAA"), "", "not base64"},
      {"unknown compression", Base64Of(Raw(480)), "lz4", "the compression 'lz4' is not one of"},
      {"zlib cut short", Base64Of(zlib.left(zlib.size() / 2)), "zlib", "zlib data: the compressed data is damaged or cut short"},
      {"zlib damaged", Base64Of(flipped), "zlib", "zlib data: the compressed data is damaged"},
      {"zlib with bytes after its end", Base64Of(zlib + "junk"), "zlib", "4 bytes follow the end"},
      {"zlib that unpacks too far", Base64Of(Zlib(Raw(481))), "zlib", "unpacks to more than 1920 bytes"},
      {"a zlib bomb", Base64Of(Zlib(QByteArray(10'000'000, '\0'))), "zlib", "unpacks to more than 1920 bytes"},
      {"plain data for gzip", Base64Of(Raw(480)), "gzip", "gzip data: the compressed data is damaged"},
      {"zstd cut short", Base64Of(zstd.left(zstd.size() - 3)), "zstd", "zstd data: the compressed data is cut short"},
      {"zstd garbage", Base64Of(QByteArray("garbage garbage")), "zstd", "zstd data: the compressed data is damaged"},
      {"zstd empty", QString(), "zstd", "zstd data: the compressed data is cut short"},
      {"zstd that unpacks too far", Base64Of(Zstd(Raw(600))), "zstd", "unpacks to more than 1920 bytes"},
      {"plain data too long", Base64Of(Raw(481)), "", "it holds more than 1920 bytes"},
      {"not whole gids", Base64Of(QByteArray(7, '\x01')), "", "7 bytes long, not a whole number of 4-byte tile ids"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gids gids;
    QString error;
    EXPECT_FALSE(DecodeBase64Gids(c.text, QString::fromLatin1(c.compression), 480, gids, error));
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
  }
}

TEST(LayerData, GzipReadsBothHeadersAndZstdReadsFramesOneAfterAnother) {
  // A reader that takes what other writers send: zlib data marked gzip, and
  // a layer split over two zstd frames.
  Gids gids;
  QString error;
  ASSERT_TRUE(DecodeBase64Gids(Base64Of(Zlib(Raw(480))), QStringLiteral("gzip"), 480, gids, error));
  EXPECT_EQ(gids.size(), 480u);
  // 200 + 280 cells fill the layer exactly. A reader that stopped after the first frame would
  // return 200 gids, so trailing data is handled differently here than after a zlib stream, where
  // it is refused.
  ASSERT_TRUE(DecodeBase64Gids(Base64Of(Zstd(Raw(200)) + Zstd(Raw(280))), QStringLiteral("zstd"), 480, gids, error))
      << error.toStdString();
  EXPECT_EQ(gids.size(), 480u);
}

}  // namespace
}  // namespace trinket::interop
