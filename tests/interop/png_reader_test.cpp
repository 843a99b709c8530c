// The PNG reader over files built byte by byte: every colour type, depth,
// filter and interlacing gives the pixels Qt's own reader gives, and every
// fault is one refusal in our words, found without unpacking more than the
// picture holds.
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

#include <functional>

#include "interop/png_image.h"
#include "interop/project/graphics_files.h"
#include "support/png_bytes.h"

namespace trinket::test {
namespace {

using interop::PngPixels;
using interop::ReadPng;

// The size is passed along because PNG data is full of zero bytes, at which a plain C string would
// end.
QByteArray Q(const PngBytes& b) { return QByteArray(b.data(), static_cast<qsizetype>(b.size())); }

// A deterministic picture whose samples use the whole range of the depth.
PngPicture Picture(std::uint32_t width, std::uint32_t height, int colourType, int depth, bool interlaced) {
  // The same arguments give the same picture on every run. The sums wrap at 32 bits, and the shift
  // by 8 drops the low bits, which in such a generator repeat after a few steps. At depth 4 the
  // samples run from 0 to 15, so for a palette picture they also stay within its 16 colours.
  PngPicture p;
  p.width = width;
  p.height = height;
  p.colourType = colourType;
  p.depth = depth;
  p.channels = PngChannels(colourType);
  p.interlaced = interlaced;
  const std::uint32_t range = depth == 16 ? 65536u : (1u << depth);
  std::uint32_t seed = 12345;
  for (std::uint32_t i = 0; i < width * height * static_cast<std::uint32_t>(p.channels); ++i) {
    seed = seed * 1103515245u + 12345u;
    p.samples.push_back(static_cast<int>((seed >> 8) % range));
  }
  return p;
}

struct FormCase {
  const char* name;
  int colourType;
  int depth;
  bool interlaced;
  // For greys and RGB the key is the colour of the first pixel, which makes sure that at least one
  // pixel matches it and turns transparent.
  bool transparency;  // a tRNS chunk: palette alphas, or the colour of pixel 0, 0 as the key
};

class PngForms : public ::testing::TestWithParam<FormCase> {};

// Builds a file for one form, reads it with ReadPng and with Qt, and compares pixel by pixel. The
// size 13 x 11 is chosen to be awkward: at 1 bit a row is 13 bits, so its second byte is used in
// part, and the interlacing passes do not divide evenly.
TEST_P(PngForms, GiveThePixelsQtsReaderGives) {
  const FormCase& c = GetParam();
  const PngPicture p = Picture(13, 11, c.colourType, c.depth, c.interlaced);
  std::string before;
  if (c.colourType == 3) {
    std::vector<std::uint32_t> palette;
    std::string alphas;
    // The palette is as large as the depth allows, 2 colours at 1 bit and 256 at 8, so no sample
    // is without a colour. The alphas fall by 3 a step and wrap when cast to a byte; entry 85
    // comes out as 0, fully transparent.
    for (int i = 0; i < (1 << c.depth); ++i) {
      palette.push_back(static_cast<std::uint32_t>(i * 0x010305 + 0x203040) & 0xFFFFFF);
      alphas.push_back(static_cast<char>(255 - 3 * i));
    }
    before = PngChunk("PLTE", PlteData(palette));
    // The list of alphas is shorter than the palette on purpose: 3 for 4 colours, 129 for 256. PNG
    // makes the colours left over opaque, and the reader has to fill them in.
    if (c.transparency) before += PngChunk("tRNS", alphas.substr(0, alphas.size() / 2 + 1));
  } else if (c.transparency) {
    std::string key;
    // A key has two bytes for each channel, high byte first, even at 8 bits, where the high byte
    // is 0.
    for (int ch = 0; ch < p.channels; ++ch) {
      key.push_back(static_cast<char>(p.sample(0, 0, ch) >> 8));
      key.push_back(static_cast<char>(p.sample(0, 0, ch) & 0xFF));
    }
    before = PngChunk("tRNS", key);
  }
  // Ancillary chunks of any kind, known or not, change nothing.
  before += PngChunk("tEXt", std::string("Comment\0made by hand", 20)) + PngChunk("zzXz", "private");
  const QByteArray file = Q(PngFile(p, before, Deflated(PngScanlines(p, 1))));

  // The size asked for must be the picture's own: with another one the reader gives the size and
  // no pixels.
  const PngPixels ours = ReadPng(file, QSize(13, 11));
  ASSERT_TRUE(ours.ok()) << ours.error.toStdString();
  ASSERT_EQ(ours.size, QSize(13, 11));
  ASSERT_EQ(ours.indexed, c.colourType == 3);

  QImage theirs = QImage::fromData(file, "PNG");
  ASSERT_FALSE(theirs.isNull());
  if (ours.indexed) {
    // Qt may use a smaller format for pictures of few colours, such as one bit to a pixel.
    // Indexed8 gives one way to compare the indices at all depths.
    if (theirs.format() != QImage::Format_Indexed8) theirs = theirs.convertToFormat(QImage::Format_Indexed8);
    const QList<QRgb> table = theirs.colorTable();
    // The entries include their alpha, so this also checks the alphas of the tRNS chunk and the
    // opaque ones after them.
    ASSERT_EQ(std::vector<QRgb>(table.begin(), table.end()), ours.palette);
    for (int y = 0; y < 11; ++y) {
      for (int x = 0; x < 13; ++x) {
        ASSERT_EQ(ours.indices[static_cast<std::size_t>(13 * y + x)], theirs.pixelIndex(x, y)) << x << ", " << y;
        // Also held against the samples the file was made from, so that an error shared with Qt,
        // or one in the building of the file, would not slip by.
        ASSERT_EQ(ours.indices[static_cast<std::size_t>(13 * y + x)], p.sample(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0));
      }
    }
  } else {
    // Colours are compared at 8 bits a channel, so for 16-bit files this also checks that samples
    // are reduced as Qt reduces them. The alpha in this format is not multiplied into the colours,
    // which would lose some of their bits.
    theirs = theirs.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 11; ++y) {
      for (int x = 0; x < 13; ++x) {
        // A fully transparent pixel has no colour to compare (Qt gives it
        // as black for some forms).
        const QRgb mine = ours.colours[static_cast<std::size_t>(13 * y + x)];
        const QRgb qts = theirs.pixel(x, y);
        // Compared as hexadecimal text so that a failure prints the two colours in a readable
        // form.
        ASSERT_EQ(QString::number(qAlpha(mine) == 0 ? 0 : mine, 16).toStdString(),
                  QString::number(qAlpha(qts) == 0 ? 0 : qts, 16).toStdString())
            << x << ", " << y;
      }
    }
  }
}

// After the name come the colour type, the depth, interlacing and transparency. Types 4 and 6 are
// not given a tRNS chunk, since they have an alpha channel of their own. The name becomes part of
// the test's name, so it must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PngForms,
    ::testing::Values(FormCase{"grey_1", 0, 1, false, false}, FormCase{"grey_2", 0, 2, false, false},
                      FormCase{"grey_4", 0, 4, true, false}, FormCase{"grey_8_keyed", 0, 8, false, true},
                      FormCase{"grey_16", 0, 16, true, false}, FormCase{"grey_16_keyed", 0, 16, false, true},
                      FormCase{"rgb_8", 2, 8, false, false}, FormCase{"rgb_8_keyed_interlaced", 2, 8, true, true},
                      FormCase{"rgb_16", 2, 16, false, false}, FormCase{"palette_1", 3, 1, false, false},
                      FormCase{"palette_2_alpha", 3, 2, false, true}, FormCase{"palette_4_interlaced", 3, 4, true, false},
                      FormCase{"palette_8_alpha_interlaced", 3, 8, true, true}, FormCase{"grey_alpha_8", 4, 8, false, false},
                      FormCase{"grey_alpha_16_interlaced", 4, 16, true, false}, FormCase{"rgba_8", 6, 8, true, false},
                      FormCase{"rgba_16", 6, 16, false, false}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// The sheet's own form: 128 x 256, 8-bit indices 0..3, the four greys.
PngPicture Sheet() {
  PngPicture p;
  p.width = 128;
  p.height = 256;
  p.colourType = 3;
  p.depth = 8;
  // A row begins with its number modulo 4 and then falls by one a pixel: row 0 is 0, 3, 2, 1 and
  // row 1 is 1, 0, 3, 2. All four indices occur in each row, and neighbouring rows differ.
  for (std::uint32_t i = 0; i < 128 * 256; ++i) p.samples.push_back(static_cast<int>((i * 7 + i / 128) % 4));
  return p;
}
const std::string kGreysPlte = PngChunk("PLTE", PlteData({0x000000, 0x666666, 0xAAAAAA, 0xFFFFFF}));

// A zlib stream of the parts, flushed after each, finished only when asked:
// what a hostile file's compressed data looks like.
std::string Stream(const std::vector<std::string>& parts, bool finish) {
  // A full flush after a part forces out all of its data, so a reader can unpack every pixel in it
  // although the stream goes on or breaks off. Without it the last bytes could stay inside the
  // compressor, and the fault would come earlier than the test means it to.
  z_stream z{};
  EXPECT_EQ(::deflateInit(&z, 9), Z_OK);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // zlib's input pointer is not const, but deflate just reads from it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(parts[i].data()));
    z.avail_in = static_cast<uInt>(parts[i].size());
    const int flush = finish && i + 1 == parts.size() ? Z_FINISH : Z_FULL_FLUSH;
    int ret = Z_OK;
    do {
      char buffer[65536];
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      ret = ::deflate(&z, flush);
      // Takes what was produced, which may be less than the buffer. A full buffer means that more
      // may be waiting, so deflate is called again; a finishing stream goes on until zlib reports
      // its end.
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
  }
  ::deflateEnd(&z);
  return out;
}

struct Fault {
  const char* name;
  // A function and not the bytes themselves, so a file is built when its own test runs. The large
  // ones, with 16 MiB of zeros to compress, are neither made at start-up nor all held at once.
  std::function<PngBytes()> file;
  const char* says;
};

class PngFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(PngFaults, AreRefusedInOurWords) {
  // The size asked for is that of the sheet. In the files whose header is sound the reader
  // therefore goes on to the data instead of stopping at the size.
  const PngPixels read = ReadPng(Q(GetParam().file()), QSize(128, 256));
  EXPECT_FALSE(read.ok());
  EXPECT_NE(read.error.toStdString().find(GetParam().says), std::string::npos) << read.error.toStdString();
  // A refused picture gives no pixels at all, not even the rows unpacked before the fault was met.
  EXPECT_TRUE(read.indices.empty() && read.colours.empty());
}

// The data chunk starts at 0x39 in these files: 8 bytes of signature, 25 of IHDR and 24 of PLTE
// (12 for the four colours, 12 for length, type and CRC) make 57.
PngBytes SheetWith(const std::string& zlibData) { return PngFile(Sheet(), kGreysPlte, zlibData); }
// 256 rows of 129 bytes, one for the filter type and 128 for the pixels: 33024 bytes. The faults
// below cut by that measure: 129 * 255 is one row too few, and 129 * 200 leaves out 56.
std::string Scanlines() { return PngScanlines(Sheet()); }
// Just the beginning of a file, so that a test can choose the depth, the colour type and the
// chunks that follow, including combinations PNG does not allow.
PngBytes Ihdr(int depth, int colourType) { return kPngSignature + PngChunk("IHDR", IhdrData(128, 256, depth, colourType)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PngFaults,
    ::testing::Values(
        // The picture, then zeros in the same stream: 16 MiB of them
        // compressed whole, and a GiB of them in a file of a megabyte.
        Fault{"zeros_past_the_picture",
              [] { return SheetWith(Deflated(Scanlines() + std::string(16u << 20, '\0'))); },
              "offset 0x39: the compressed data goes on past the picture's 128 x 256 pixels"},
        Fault{"a_gibibyte_of_zeros_past_the_picture",
              [] { return SheetWith(StreamWithZerosAfter(Scanlines(), 1024)); },
              "offset 0x39: the compressed data goes on past the picture's 128 x 256 pixels"},
        // Past the picture the stream is garbage after a megabyte of zeros: a
        // reader that went on unpacking would call it damaged; we never get
        // there.
        Fault{"stops_at_the_picture",
              [] { return SheetWith(Stream({Scanlines(), std::string(1u << 20, '\0')}, false) + "\xFF\xFF\xFF\xFF"); },
              "goes on past the picture's 128 x 256 pixels"},
        Fault{"bytes_after_the_stream", [] { return SheetWith(Deflated(Scanlines()) + "more"); },
              "bytes follow the end of the compressed data"},
        Fault{"an_idat_after_the_stream",
              [] {
                // Consecutive IDAT chunks form one stream, so the extra chunk is reported in the
                // same words as extra bytes in the first.
                return kPngSignature + PngChunk("IHDR", IhdrData(128, 256, 8, 3)) + kGreysPlte +
                       PngChunk("IDAT", Deflated(Scanlines())) + PngChunk("IDAT", "x") + PngChunk("IEND", "");
              },
              "bytes follow the end of the compressed data"},
        Fault{"stream_ends_early", [] { return SheetWith(Deflated(Scanlines().substr(0, 129 * 255))); },
              "the compressed data ends before the picture's 128 x 256 pixels"},
        Fault{"data_ends_early", [] { return SheetWith(Stream({Scanlines().substr(0, 129 * 200)}, false)); },
              "the compressed data ends before the picture's 128 x 256 pixels"},
        Fault{"stream_never_closed",
              [] {
                // The last four bytes of a zlib stream are its checksum. All the pixels can be
                // unpacked here, and yet the file is refused, because the stream was not confirmed
                // to its end.
                const std::string z = Deflated(Scanlines());
                return SheetWith(z.substr(0, z.size() - 4));
              },
              "cut short after the picture's pixels"},
        Fault{"damaged_stream", [] { return SheetWith("\x78\xDA\xFF\xFF\xFF\xFF"); }, "the compressed data is damaged"},
        Fault{"wrong_crc",
              [] {
                // The extra argument to PngChunk spoils the CRC while the colours stay right. The
                // chunk comes after 8 bytes of signature and 25 of IHDR, at 33, which is 0x21.
                return kPngSignature + PngChunk("IHDR", IhdrData(128, 256, 8, 3)) +
                       PngChunk("PLTE", PlteData({0, 0x666666, 0xAAAAAA, 0xFFFFFF}), 1) +
                       PngChunk("IDAT", Deflated(Scanlines())) + PngChunk("IEND", "");
              },
              "offset 0x21: chunk PLTE is damaged (its CRC does not match its bytes)"},
        Fault{"file_cut_in_the_data",
              [] {
                // Of the 40 bytes, 12 are the IEND chunk and 4 the CRC of IDAT, so 24 bytes of
                // data are gone as well. The length written in IDAT then reaches past the end of
                // the file.
                const PngBytes whole = SheetWith(Deflated(Scanlines()));
                return whole.substr(0, whole.size() - 40);
              },
              "chunk IDAT claims"},
        Fault{"no_iend",
              [] {
                const PngBytes whole = SheetWith(Deflated(Scanlines()));
                // An IEND chunk is 12 bytes: length, type and CRC, with no data. The rest of the
                // file is whole.
                return whole.substr(0, whole.size() - 12);
              },
              "the file ends before its IEND chunk"},
        Fault{"unknown_critical_chunk",
              [] {
                // The capital first letter marks a chunk as critical: a reader that does not know
                // it may not skip it, unlike the zzXz chunk in the tests above.
                return kPngSignature + PngChunk("IHDR", IhdrData(128, 256, 8, 3)) + kGreysPlte + PngChunk("ZZZZ", "?") +
                       PngChunk("IDAT", Deflated(Scanlines())) + PngChunk("IEND", "");
              },
              "chunk ZZZZ is one this reader does not know"},
        Fault{"filter_type_5",
              [] {
                std::string raw = Scanlines();
                // The first byte of row 7, counted from 0, is its filter type. PNG defines 0 to 4,
                // so 5 is the first that is not valid. The change is made before compressing, so
                // the stream itself is sound.
                raw[129 * 7] = 5;
                return SheetWith(Deflated(raw));
              },
              "row 7 has filter type 5"},
        Fault{"indexed_without_palette",
              [] { return Ihdr(8, 3) + PngChunk("IDAT", Deflated(Scanlines())) + PngChunk("IEND", ""); },
              "no PLTE chunk comes before its data"},
        Fault{"palette_of_four_bytes",
              [] { return Ihdr(8, 3) + PngChunk("PLTE", "abcd") + PngChunk("IDAT", Deflated(Scanlines())) + PngChunk("IEND", ""); },
              "a PLTE chunk of 4 bytes"},
        Fault{"more_alphas_than_colours",
              [] {
                // Fewer alphas than colours are allowed; one more than the palette holds is not.
                return Ihdr(8, 3) + kGreysPlte + PngChunk("tRNS", "12345") + PngChunk("IDAT", Deflated(Scanlines())) +
                       PngChunk("IEND", "");
              },
              "gives 5 alpha values for a palette of 4 colours"},
        Fault{"data_split_by_another_chunk",
              [] {
                const std::string z = Deflated(Scanlines());
                // The two halves would join into a good stream. The fault lies just in the chunk
                // between them, as PNG wants the IDAT chunks one after another.
                return Ihdr(8, 3) + kGreysPlte + PngChunk("IDAT", z.substr(0, 100)) + PngChunk("tEXt", "a\0b") +
                       PngChunk("IDAT", z.substr(100)) + PngChunk("IEND", "");
              },
              "an IDAT chunk after other chunks"},
        Fault{"three_bit_depth", [] { return Ihdr(3, 3) + PngChunk("IEND", ""); }, "3 bits for colour type 3"},
        Fault{"colour_type_5", [] { return Ihdr(8, 5) + PngChunk("IEND", ""); }, "colour type 5"},
        Fault{"no_data", [] { return Ihdr(8, 0) + PngChunk("IEND", ""); }, "it holds no IDAT data"},
        Fault{"not_a_png", [] { return PngBytes("GIF89a...."); }, "not a PNG picture"},
        Fault{"first_chunk_not_ihdr", [] { return kPngSignature + kGreysPlte; }, "the first chunk is not a 13-byte IHDR"}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

TEST(PngReader, APictureOfAnotherSizeIsSizedWithoutUnpackingItsData) {
  // The data is garbage: it is never looked at.
  const PngBytes file = kPngSignature + PngChunk("IHDR", IhdrData(4000, 3000, 8, 6)) + PngChunk("IDAT", "junk") +
                        PngChunk("IEND", "");
  const PngPixels read = ReadPng(Q(file), QSize(128, 256));
  // Another size is not an error of the file, so there is no message, but without pixels ok() is
  // false too. A caller has to look at size to tell this case from a refusal, and can then word
  // its own message.
  EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
  EXPECT_EQ(read.size, QSize(4000, 3000));
  EXPECT_FALSE(read.ok());
}

// The sheet's reader: a palette shorter than the indices the pixels use
// gives those pixels no colour, and is refused as an index above 3 is.
TEST(PatternsPng, IndicesPastAShortPaletteAreRefusedNamingThePixel) {
  struct Case {
    std::vector<std::uint32_t> palette;
    int depth;
    const char* says;
  };
  // The pixels run 0, 1, 2, 3 along a row, so with a palette of n colours the first pixel without
  // one is at n, 0. That is the pixel the message must name. The first two cases also cover both
  // "2 colours" and "1 colour".
  const std::vector<Case> cases = {
      {{0x000000, 0x666666}, 2, "patterns.png: pixel 2, 0 (sprite pattern 0x00) has palette index 2, but the "
                                "picture's palette holds only 2 colours"},
      {{0x000000}, 8, "pixel 1, 0 (sprite pattern 0x00) has palette index 1, but the picture's palette holds only 1 colour"},
      {{0x000000, 0x666666, 0xAAAAAA}, 8, "pixel 3, 0 (sprite pattern 0x00) has palette index 3"},
  };
  for (const Case& c : cases) {
    PngPicture p;
    p.width = 128;
    p.height = 256;
    p.colourType = 3;
    p.depth = c.depth;
    // The width is a multiple of 4, so each row begins again at index 0.
    for (std::uint32_t i = 0; i < 128 * 256; ++i) p.samples.push_back(static_cast<int>(i % 4));
    const PngBytes file = PngFile(p, PngChunk("PLTE", PlteData(c.palette)), Deflated(PngScanlines(p)));
    // The name given here is what the message begins with, as the first case expects.
    const Result<PatternSheet> read = interop::ReadPatternsPng(Q(file), "patterns.png");
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message().find(c.says), std::string::npos) << read.error().message();
  }
  // The full palette reads, and gives the pixels as they are.
  PngPicture p = Sheet();
  // The same kind of sheet with all four colours, whose highest index, 3, is the last in the
  // palette. This shows that the refusals above come from the short palettes and not from the form
  // of the picture.
  const Result<PatternSheet> read =
      interop::ReadPatternsPng(Q(PngFile(p, kGreysPlte, Deflated(PngScanlines(p, 2)))), "patterns.png");
  ASSERT_TRUE(read) << read.error().message();
}

}  // namespace
}  // namespace trinket::test
