// Reading PNG files: our own decoder over zlib, so that every fault of a
// file becomes one refusal in our words (nothing a library prints reaches
// the user), and so that the work done is bounded by the picture's size: the
// compressed data is inflated exactly up to the picture's bytes and not one
// block further, whatever the file claims to hold past it.
#include <zlib.h>

#include <QByteArray>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "interop/png_image.h"

namespace trinket::interop {

namespace {

// Turns the bytes of a PNG file into palette indices or ARGB colours in one pass through ReadPng.
// A chunk walker hands over one checked chunk after another; the header settles how many raw bytes
// the picture must have, and the IDAT chunks are inflated into a buffer of that size. Only after
// IEND are the rows unfiltered in place, split into samples and put at their pixels, interlaced or
// not by the same loop. Header and the pass shapes carry the arithmetic that both halves share, so
// the size reckoned before inflating and the walk over the rows afterwards have to agree.
constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;  // the format's own limit
// Keeps both sides within int, since they are later cast to int for a QSize.
constexpr std::uint32_t kMaxSide = 0x7FFFFFFFu;

enum ColourType : int { kGrey = 0, kRgb = 2, kPaletted = 3, kGreyAlpha = 4, kRgba = 6 };

// The methods mean something only once ReadPng has accepted the colour type and depth: channels()
// answers 4 for a type it does not list.
struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int depth = 0;
  int colourType = 0;
  bool interlaced = false;
  int channels() const {
    switch (colourType) {
      case kGrey: return 1;
      case kRgb: return 3;
      case kPaletted: return 1;
      case kGreyAlpha: return 2;
      default: return 4;
    }
  }
  int bitsPerPixel() const { return channels() * depth; }
  // Bytes from one pixel to the same byte of the next, for the filters.
  int filterStep() const { return bitsPerPixel() < 8 ? 1 : bitsPerPixel() / 8; }
  // Rounded up to whole bytes, as each row starts on a byte of its own: 10 pixels of 2 bits are 20
  // bits, (20 + 7) / 8 = 3 bytes. The sum is done in 64 bits because a wide row at 64 bits a pixel
  // would overflow 32.
  std::uint64_t rowBytes(std::uint64_t pixels) const {
    return (pixels * static_cast<std::uint64_t>(bitsPerPixel()) + 7) / 8;
  }
};

std::uint32_t Be32(const unsigned char* p) {
  // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would be
  // shifted into the sign bit. The caller makes sure that four bytes are there.
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

QString ChunkName(const unsigned char* type) {
  QString name;
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = type[i];
    // Bytes that do not print are spelt out, so that a damaged name still gives a readable
    // message: byte 7 becomes \x07.
    name += (c >= 0x20 && c < 0x7F) ? QString(QChar(c)) : QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
  }
  return name;
}

QString At(std::size_t offset) { return QStringLiteral("offset 0x%1").arg(QString::number(offset, 16).toUpper()); }

// A chunk as it lies in the file.
struct Chunk {
  // The pointers below lead into the caller's file bytes, nothing is copied; `at` is kept for
  // messages about the chunk.
  std::size_t at = 0;  // where its length field starts
  const unsigned char* type = nullptr;
  const unsigned char* data = nullptr;
  std::uint32_t length = 0;
  // Exactly four bytes are compared, because the type in the file has no terminating zero.
  bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

// The PNG filters, undone in place on one row; `previous` is the row above
// (all zeros for a pass's first row).
bool Unfilter(int filter, unsigned char* row, const unsigned char* previous, std::size_t length, std::size_t step) {
  // Filters work on bytes, not on samples, and their sums wrap at 256. The loops run left to right
  // because a byte's left neighbour must already be restored when it is added; `previous` must be
  // restored too.
  switch (filter) {
    case 0: return true;
    case 1:
      // The first `step` bytes have no left neighbour and stay as they are.
      for (std::size_t i = step; i < length; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - step]);
      return true;
    case 2:
      for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<unsigned char>(row[i] + previous[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < length; ++i) {
        const int left = i >= step ? row[i - step] : 0;
        // The sum is taken as an int before it is halved, so it keeps its ninth bit: left 200 and
        // above 101 give 301 >> 1 = 150.
        row[i] = static_cast<unsigned char>(row[i] + ((left + previous[i]) >> 1));
      }
      return true;
    case 4:
      for (std::size_t i = 0; i < length; ++i) {
        const int a = i >= step ? row[i - step] : 0;
        const int b = previous[i];
        const int c = i >= step ? previous[i - step] : 0;
        // The Paeth predictor: whichever of left (a), above (b) and above left (c) lies nearest to
        // a + b - c. With a = 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b
        // is taken.
        const int p = a + b - c;
        const int pa = p > a ? p - a : a - p;
        const int pb = p > b ? p - b : b - p;
        const int pc = p > c ? p - c : c - p;
        // Ties go to a, then b, then c. The order is part of the format; another one would decode
        // some rows wrongly.
        const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        row[i] = static_cast<unsigned char>(row[i] + predictor);
      }
      return true;
    default: return false;
  }
}

// Sample `index` of a row of samples of `depth` bits.
int Sample(const unsigned char* row, std::size_t index, int depth) {
  // `index` counts samples, not pixels, so a caller multiplies by the channels first. Small
  // samples are packed from the high bits down: at depth 2, sample 5 is in byte 1, shifted right
  // by 6 - 2 * 1 = 4.
  switch (depth) {
    case 1: return (row[index / 8] >> (7 - index % 8)) & 1;
    case 2: return (row[index / 4] >> (6 - 2 * (index % 4))) & 3;
    case 4: return (row[index / 2] >> (4 - 4 * (index % 2))) & 15;
    case 8: return row[index];
    // Only depth 16 is left here, high byte first.
    default: return (row[2 * index] << 8) | row[2 * index + 1];
  }
}

// A sample widened or narrowed to 8 bits, as a viewer shows it.
int To8Bits(int sample, int depth) {
  // The factors are 255 divided by the depth's largest sample (255 / 3 = 85, 255 / 15 = 17), so
  // that full brightness comes out as 255.
  switch (depth) {
    case 1: return sample * 255;
    case 2: return sample * 85;
    case 4: return sample * 17;
    case 8: return sample;
    // Adding 32767 rounds to the nearest value instead of down; the largest sum, about 16.7
    // million, fits an int.
    default: return (sample * 255 + 32767) / 65535;
  }
}

// The first column and row of a pass, and the steps between its columns and rows.
struct Adam7Pass {
  int x0, y0, dx, dy;
};
// Together the passes meet each pixel exactly once: an 8 x 8 block gets 1, 1, 2, 4, 8, 16 and 32
// pixels from them, 64 in all.
constexpr std::array<Adam7Pass, 7> kAdam7 = {{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};

}  // namespace

PngPixels ReadPng(const QByteArray& bytes, QSize expected) {
  PngPixels out;
  const auto* file = reinterpret_cast<const unsigned char*>(bytes.constData());
  const auto size = static_cast<std::size_t>(bytes.size());
  // Hands back a copy of `out` with the reason in it. The pixels are cleared because a bad filter
  // type is found only after earlier rows have been placed; size and indexed stay as the header
  // gave them.
  auto fail = [&](const QString& why) {
    out.error = why;
    out.indices.clear();
    out.colours.clear();
    return out;
  };

  // The length is tested first so that memcmp stays inside the file; it also gives the chunk walk
  // its starting rule, pos <= size.
  if (size < kSignature.size() || std::memcmp(file, kSignature.data(), kSignature.size()) != 0) {
    return fail(QStringLiteral("not a PNG picture: the file does not start with the PNG signature"));
  }

  // Walks the chunks one at a time, each checked whole (its length inside
  // the file, its CRC) before it is used.
  std::size_t pos = kSignature.size();
  QString chunkError;
  // `pos` moves on only when a chunk passes every check, so the offset in a message is that of the
  // chunk at fault.
  auto nextChunk = [&](Chunk& chunk) -> bool {
    // 12 bytes are the least a chunk takes: length, type and CRC of 4 bytes each. The subtraction
    // cannot wrap, since pos never passes size.
    if (size - pos < 12) {
      chunkError = QStringLiteral("%1: the file ends before its IEND chunk").arg(At(pos));
      return false;
    }
    chunk.at = pos;
    chunk.length = Be32(file + pos);
    chunk.type = file + pos + 4;
    // The check above leaves at least 12 bytes, so the right side cannot wrap either, and the
    // claimed length is never added to anything before it is known to fit.
    if (chunk.length > kMaxChunkLength || chunk.length > size - pos - 12) {
      chunkError = QStringLiteral("%1: chunk %2 claims %3 bytes; the file ends before them")
                       .arg(At(pos), ChunkName(chunk.type))
                       .arg(chunk.length);
      return false;
    }
    // Names must be letters for the case test on unknown chunks further down to mean anything.
    for (int i = 0; i < 4; ++i) {
      const unsigned char c = chunk.type[i];
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
        chunkError = QStringLiteral("%1: %2 is not a chunk name").arg(At(pos), ChunkName(chunk.type));
        return false;
      }
    }
    chunk.data = chunk.type + 4;
    const std::uint32_t stored = Be32(chunk.data + chunk.length);
    // The CRC covers the type and the data, but not the length field.
    const auto computed = static_cast<std::uint32_t>(::crc32(::crc32(0L, chunk.type, 4), chunk.data, chunk.length));
    if (stored != computed) {
      chunkError = QStringLiteral("%1: chunk %2 is damaged (its CRC does not match its bytes)")
                       .arg(At(pos), ChunkName(chunk.type));
      return false;
    }
    // A 13-byte IHDR takes 25 bytes, for example, so the chunk after it starts at offset 33.
    pos += 12 + static_cast<std::size_t>(chunk.length);
    return true;
  };

  Chunk chunk;
  if (!nextChunk(chunk)) return fail(QStringLiteral("not a PNG picture that can be read: %1").arg(chunkError));
  if (!chunk.is("IHDR") || chunk.length != 13) {
    return fail(QStringLiteral("not a PNG picture that can be read: %1: the first chunk is not a 13-byte IHDR")
                    .arg(At(chunk.at)));
  }
  Header h;
  h.width = Be32(chunk.data);
  h.height = Be32(chunk.data + 4);
  h.depth = chunk.data[8];
  h.colourType = chunk.data[9];
  const int compression = chunk.data[10];
  const int filterMethod = chunk.data[11];
  const int interlace = chunk.data[12];
  if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide) {
    return fail(QStringLiteral("not a PNG picture that can be read: its header gives a size of %1 x %2 pixels")
                    .arg(h.width)
                    .arg(h.height));
  }
  bool depthFits = false;
  // Must come before any use of the Header methods, Sample or To8Bits, whose default cases take
  // what is left over for granted.
  switch (h.colourType) {
    case kGrey: depthFits = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8 || h.depth == 16; break;
    case kPaletted: depthFits = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8; break;
    case kRgb:
    case kGreyAlpha:
    case kRgba: depthFits = h.depth == 8 || h.depth == 16; break;
    default:
      return fail(QStringLiteral("not a PNG picture that can be read: its header gives colour type %1")
                      .arg(h.colourType));
  }
  if (!depthFits) {
    return fail(QStringLiteral("not a PNG picture that can be read: its header gives %1 bits for colour type %2")
                    .arg(h.depth)
                    .arg(h.colourType));
  }
  if (compression != 0 || filterMethod != 0 || interlace > 1) {
    return fail(QStringLiteral("not a PNG picture that can be read: its header gives compression %1, filter "
                               "method %2 and interlace %3")
                    .arg(compression)
                    .arg(filterMethod)
                    .arg(interlace));
  }
  h.interlaced = interlace == 1;
  // Filled in before the comparison below, so that a picture of another size still reports what it
  // is. That return sets no error, but with no pixels ok() is false.
  out.size = QSize(static_cast<int>(h.width), static_cast<int>(h.height));
  out.indexed = h.colourType == kPaletted;
  // A picture of another size is turned down by the caller: nothing of it is
  // unpacked, which keeps the memory it costs to the size asked for.
  if (out.size != expected) return out;

  // The bytes the compressed data must give, exactly: each pass's rows, each
  // with its filter byte.
  struct PassShape {
    std::uint64_t columns = 0, rows = 0, rowBytes = 0;
  };
  std::array<PassShape, 7> passes{};
  const int passCount = h.interlaced ? 7 : 1;
  std::uint64_t rawSize = 0;
  for (int p = 0; p < passCount; ++p) {
    PassShape& s = passes[static_cast<std::size_t>(p)];
    if (h.interlaced) {
      const Adam7Pass& a = kAdam7[static_cast<std::size_t>(p)];
      // Counts the columns from x0 on in steps of dx, rounded up: at width 10, the pass with x0 =
      // 2 and dx = 4 has (10 - 2 + 3) / 4 = 2, columns 2 and 6. The test before it keeps the
      // unsigned subtraction from wrapping in pictures narrower than x0.
      s.columns = h.width > static_cast<std::uint32_t>(a.x0) ? (h.width - a.x0 + a.dx - 1) / a.dx : 0;
      s.rows = h.height > static_cast<std::uint32_t>(a.y0) ? (h.height - a.y0 + a.dy - 1) / a.dy : 0;
    } else {
      s.columns = h.width;
      s.rows = h.height;
    }
    s.rowBytes = h.rowBytes(s.columns);
    // A pass without pixels has no bytes in the data, not even filter bytes; the placing loop
    // skips the same passes. A plain 10 x 10 picture of 2 bits a pixel needs 10 * (1 + 3) = 40.
    if (s.columns != 0 && s.rows != 0) rawSize += s.rows * (1 + s.rowBytes);
  }

  std::vector<QRgb> palette;
  std::vector<int> paletteAlpha;
  bool haveTransparentKey = false;
  std::array<int, 3> transparentKey{};  // grey, or red, green, blue, at the file's depth
  std::vector<unsigned char> raw(static_cast<std::size_t>(rawSize));

  z_stream z{};
  if (::inflateInit(&z) != Z_OK) return fail(QStringLiteral("the picture cannot be unpacked (out of memory)"));
  // Declared only after inflateInit succeeded, it frees zlib's state on each of the many returns
  // below.
  struct InflateEnd {
    z_stream* z;
    ~InflateEnd() { ::inflateEnd(z); }
  } inflateEnd{&z};
  // Set once: inflate moves next_out along by itself, so the output runs on from one IDAT chunk to
  // the next.
  z.next_out = raw.data();
  z.avail_out = 0;
  std::uint64_t outLeft = rawSize;
  bool streamEnded = false;
  // seenData turns true at the first IDAT and dataDone at the first other chunk after it, which is
  // how IDAT chunks that are not consecutive get noticed.
  bool seenData = false, dataDone = false, seenEnd = false;

  auto dataError = [&](const Chunk& c, const QString& what) {
    return fail(QStringLiteral("the picture's data cannot be read: %1: %2").arg(At(c.at), what));
  };

  while (!seenEnd) {
    if (!nextChunk(chunk)) return fail(QStringLiteral("the picture cannot be read: %1").arg(chunkError));
    if (chunk.is("IDAT")) {
      if (dataDone) return dataError(chunk, QStringLiteral("an IDAT chunk after other chunks that followed the data"));
      if (out.indexed && palette.empty()) {
        return dataError(chunk, QStringLiteral("the picture is indexed, and no PLTE chunk comes before its data"));
      }
      seenData = true;
      // The cast is for zlib's interface; inflate only reads its input.
      z.next_in = const_cast<unsigned char*>(chunk.data);
      z.avail_in = chunk.length;
      // One compressed stream may be cut anywhere into IDAT chunks, so running out of input here
      // is no fault; the next chunk carries on. An empty IDAT skips the loop.
      while (z.avail_in > 0) {
        const uInt inBefore = z.avail_in;
        const std::uint64_t outBefore = outLeft;
        if (streamEnded) {
          return dataError(chunk, QStringLiteral("bytes follow the end of the compressed data"));
        }
        if (outLeft > 0) {
          // avail_out is narrower than outLeft, so a very large picture is inflated in turns of at
          // most 1 GiB.
          const auto room = static_cast<uInt>(std::min<std::uint64_t>(outLeft, 1u << 30));
          z.avail_out = room;
          // Z_BUF_ERROR says only that no progress was possible, not that the data is bad; the
          // check at the end of the loop decides on that.
          const int ret = ::inflate(&z, Z_NO_FLUSH);
          outLeft -= room - z.avail_out;
          if (ret == Z_STREAM_END) {
            streamEnded = true;
            if (outLeft > 0) {
              return dataError(chunk, QStringLiteral("the compressed data ends before the picture's %1 x %2 pixels")
                                          .arg(h.width)
                                          .arg(h.height));
            }
          } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
            return dataError(chunk, QStringLiteral("the compressed data is damaged (%1)")
                                        .arg(QString::fromLatin1(z.msg != nullptr ? z.msg : "zlib error")));
          }
        } else {
          // Every pixel is in: the stream may only close now. One byte of
          // room is enough to tell; any byte that comes is data past the
          // picture, and nothing more is inflated.
          unsigned char spare = 0;
          // `raw` is full, so output is turned to a byte of its own. Since outLeft stays 0 from
          // here on, next_out never has to go back.
          z.next_out = &spare;
          z.avail_out = 1;
          const int ret = ::inflate(&z, Z_NO_FLUSH);
          if (z.avail_out == 0) {
            return dataError(chunk, QStringLiteral("the compressed data goes on past the picture's %1 x %2 pixels")
                                        .arg(h.width)
                                        .arg(h.height));
          }
          // The end marker and checksum may lie in a later IDAT chunk, so a stream that is still
          // open is accepted for now.
          if (ret == Z_STREAM_END) {
            streamEnded = true;
          } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
            return dataError(chunk, QStringLiteral("the compressed data is damaged (%1)")
                                        .arg(QString::fromLatin1(z.msg != nullptr ? z.msg : "zlib error")));
          }
        }
        // A turn that neither takes input nor gives output would repeat for ever.
        if (!streamEnded && z.avail_in == inBefore && outLeft == outBefore) {
          return dataError(chunk, QStringLiteral("the compressed data cannot be unpacked"));
        }
      }
      continue;
    }
    if (seenData) dataDone = true;
    if (chunk.is("IEND")) {
      // Ends the walk; bytes after IEND are not looked at.
      seenEnd = true;
    } else if (chunk.is("PLTE")) {
      if (seenData) return dataError(chunk, QStringLiteral("the PLTE chunk comes after the picture's data"));
      if (!palette.empty()) return dataError(chunk, QStringLiteral("a second PLTE chunk"));
      if (chunk.length == 0 || chunk.length % 3 != 0 || chunk.length > 3 * 256) {
        return dataError(chunk, QStringLiteral("a PLTE chunk of %1 bytes (it holds 1 to 256 colours of 3 bytes)")
                                    .arg(chunk.length));
      }
      // Other colour types may carry a PLTE as a mere suggestion: its place and length are checked
      // and its colours dropped.
      if (out.indexed) {
        for (std::uint32_t i = 0; i < chunk.length; i += 3) {
          palette.push_back(qRgb(chunk.data[i], chunk.data[i + 1], chunk.data[i + 2]));
        }
      }
    } else if (chunk.is("tRNS")) {
      if (seenData) continue;  // too late to count, as every reader has it
      if (out.indexed) {
        if (palette.empty()) return dataError(chunk, QStringLiteral("the tRNS chunk comes before the PLTE chunk"));
        if (chunk.length > palette.size()) {
          return dataError(chunk, QStringLiteral("the tRNS chunk gives %1 alpha values for a palette of %2 colours")
                                      .arg(chunk.length)
                                      .arg(palette.size()));
        }
        // There may be fewer alpha values than colours; the remaining entries become opaque when
        // the palette is put together.
        paletteAlpha.assign(chunk.data, chunk.data + chunk.length);
      } else if (h.colourType == kGrey || h.colourType == kRgb) {
        // Two bytes for each sample whatever the depth: one sample for grey, three for RGB.
        const std::uint32_t want = h.colourType == kGrey ? 2 : 6;
        if (chunk.length != want) {
          return dataError(chunk, QStringLiteral("a tRNS chunk of %1 bytes; this colour type takes %2")
                                      .arg(chunk.length)
                                      .arg(want));
        }
        haveTransparentKey = true;
        for (std::uint32_t i = 0; i < want / 2; ++i) {
          transparentKey[i] = (chunk.data[2 * i] << 8) | chunk.data[2 * i + 1];
        }
      } else {
        return dataError(chunk, QStringLiteral("a tRNS chunk in a picture that has an alpha channel"));
      }
    } else if ((chunk.type[0] & 0x20) == 0) {
      // A capital first letter (bit 0x20 clear) marks a chunk as critical: 'I' is 0x49, while 't'
      // is 0x74 and has the bit. A second IHDR ends up here too.
      return dataError(chunk, QStringLiteral("chunk %1 is one this reader does not know, and a picture cannot be "
                                             "shown without it")
                                  .arg(ChunkName(chunk.type)));
    }
    // Other ancillary chunks (text, gamma, times…) do not change the pixels.
  }
  if (!seenData) return fail(QStringLiteral("the picture cannot be read: it holds no IDAT data"));
  // Reached when the IDAT chunks ran out with the stream still open; a stream that closed too
  // early was refused inside the loop.
  if (outLeft > 0) {
    return fail(QStringLiteral("the picture's data cannot be read: the compressed data ends before the picture's "
                               "%1 x %2 pixels")
                    .arg(h.width)
                    .arg(h.height));
  }
  // All pixels are there, but without the stream's end its checksum was never compared, so the
  // picture is refused.
  if (!streamEnded) {
    return fail(QStringLiteral("the picture's data cannot be read: the compressed data is cut short after the "
                               "picture's pixels"));
  }

  // Unfilter pass by pass and place each pixel.
  const std::size_t count = static_cast<std::size_t>(h.width) * h.height;
  if (out.indexed) {
    out.indices.assign(count, 0);
    out.palette.resize(palette.size());
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const int alpha = i < paletteAlpha.size() ? paletteAlpha[i] : 255;
      // qRgb has already set the alpha to 255, so it is masked off before the real one goes in.
      out.palette[i] = (palette[i] & 0xFFFFFFu) | (static_cast<QRgb>(alpha) << 24);
    }
  } else {
    out.colours.assign(count, 0);
  }
  const auto step = static_cast<std::size_t>(h.filterStep());
  // Runs on through all passes, as their rows lie one after another in `raw`.
  std::size_t offset = 0;
  for (int p = 0; p < passCount; ++p) {
    const PassShape& s = passes[static_cast<std::size_t>(p)];
    if (s.columns == 0 || s.rows == 0) continue;
    // A picture that is not interlaced is treated as one pass with steps of 1, which leaves column
    // and row as they are.
    const Adam7Pass a = h.interlaced ? kAdam7[static_cast<std::size_t>(p)] : Adam7Pass{0, 0, 1, 1};
    const auto length = static_cast<std::size_t>(s.rowBytes);
    // Made anew for each pass: row lengths differ, and filters do not reach back into the pass
    // before.
    std::vector<unsigned char> zeros(length, 0);
    const unsigned char* previous = zeros.data();
    for (std::uint64_t r = 0; r < s.rows; ++r) {
      const int filter = raw[offset];
      unsigned char* row = raw.data() + offset + 1;
      if (!Unfilter(filter, row, previous, length, step)) {
        return fail(QStringLiteral("the picture's data cannot be read: row %1%2 has filter type %3 (0 to 4 exist)")
                        .arg(r)
                        .arg(h.interlaced ? QStringLiteral(" of interlace pass %1").arg(p + 1) : QString())
                        .arg(filter));
      }
      const std::size_t y = a.y0 + static_cast<std::size_t>(r) * a.dy;
      for (std::uint64_t c = 0; c < s.columns; ++c) {
        const std::size_t x = a.x0 + static_cast<std::size_t>(c) * a.dx;
        // In the pass that starts at column 4 with steps of 8, row 1 and column 0 give y = 8 and x
        // = 4; at width 10 that is entry 84.
        const std::size_t at = y * h.width + x;
        // The pixel's first sample: pixel 2 of an RGB row starts at sample 6.
        const auto n = static_cast<std::size_t>(c) * static_cast<std::size_t>(h.channels());
        if (out.indexed) {
          out.indices[at] = static_cast<std::uint8_t>(Sample(row, n, h.depth));
          continue;
        }
        int red = 0, green = 0, blue = 0, alpha = 255;
        if (h.colourType == kGrey || h.colourType == kGreyAlpha) {
          const int g = Sample(row, n, h.depth);
          red = green = blue = To8Bits(g, h.depth);
          if (h.colourType == kGreyAlpha) alpha = To8Bits(Sample(row, n + 1, h.depth), h.depth);
          // The key is compared at the file's own depth, before narrowing: the 16-bit greys 0x8000
          // and 0x8001 both become 128, yet only one of them may be the transparent one.
          if (haveTransparentKey && g == transparentKey[0]) alpha = 0;
        } else {
          const int sr = Sample(row, n, h.depth), sg = Sample(row, n + 1, h.depth), sb = Sample(row, n + 2, h.depth);
          red = To8Bits(sr, h.depth);
          green = To8Bits(sg, h.depth);
          blue = To8Bits(sb, h.depth);
          if (h.colourType == kRgba) alpha = To8Bits(Sample(row, n + 3, h.depth), h.depth);
          if (haveTransparentKey && sr == transparentKey[0] && sg == transparentKey[1] && sb == transparentKey[2]) {
            alpha = 0;
          }
        }
        out.colours[at] = qRgba(red, green, blue, alpha);
      }
      // Points at the row just restored in `raw`, which is what the next row's filter refers to;
      // `raw` must not be resized during this loop.
      previous = row;
      offset += 1 + length;
    }
  }
  return out;
}

}  // namespace trinket::interop
