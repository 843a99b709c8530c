// PNG files built byte by byte, for tests of what a reader makes of them:
// chunks with their CRCs (or a wrong one), the compressed data as we choose
// it (cut short, going on past the picture, split over chunks), every colour
// type, depth, filter and interlacing. Nothing here goes through a PNG
// library, so a test can build a file no library would write.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace trinket::test {

using PngBytes = std::string;

inline void PutBe32(PngBytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// One chunk: length, type, data and its CRC (plus `crcDelta`, to spoil it).
inline PngBytes PngChunk(const std::string& type, const std::string& data, std::uint32_t crcDelta = 0) {
  PngBytes out;
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  out += type;
  out += data;
  auto crc = ::crc32(0L, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = ::crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  PutBe32(out, static_cast<std::uint32_t>(crc) + crcDelta);
  return out;
}

inline const PngBytes kPngSignature("\x89PNG\r\n\x1A\n", 8);

inline std::string IhdrData(std::uint32_t width, std::uint32_t height, int depth, int colourType, int interlace = 0) {
  PngBytes d;
  PutBe32(d, width);
  PutBe32(d, height);
  d.push_back(static_cast<char>(depth));
  d.push_back(static_cast<char>(colourType));
  d.push_back(0);
  d.push_back(0);
  d.push_back(static_cast<char>(interlace));
  return d;
}

inline std::string PlteData(const std::vector<std::uint32_t>& rgb) {
  std::string d;
  for (const std::uint32_t c : rgb) {
    d.push_back(static_cast<char>((c >> 16) & 0xFF));
    d.push_back(static_cast<char>((c >> 8) & 0xFF));
    d.push_back(static_cast<char>(c & 0xFF));
  }
  return d;
}

// A zlib stream of `raw`, whole.
inline std::string Deflated(const std::string& raw, int level = 9) {
  uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  if (::compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), level) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

// A zlib stream of `data` that goes on with `zeroMiB` MiB of zeros: `data`
// flushed whole, then one self-contained deflate segment of a mebibyte of
// zeros (about a kilobyte) repeated, then a last empty block. Cheap to make
// at any size: a 16 MiB file of it unpacks to 16 GiB.
inline std::string StreamWithZerosAfter(const std::string& data, std::size_t zeroMiB) {
  auto run = [](z_stream& z, const std::string& in, int flush) {
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    do {
      char buffer[65536];
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      ::deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    return out;
  };
  z_stream head{};
  ::deflateInit(&head, 9);
  std::string out = run(head, data, Z_FULL_FLUSH);
  ::deflateEnd(&head);
  z_stream raw{};
  ::deflateInit2(&raw, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  const std::string segment = run(raw, std::string(1u << 20, '\0'), Z_FULL_FLUSH);
  ::deflateEnd(&raw);
  out.reserve(out.size() + segment.size() * zeroMiB + 6);
  for (std::size_t i = 0; i < zeroMiB; ++i) out += segment;
  out += std::string("\x03\x00\x00\x00\x00\x01", 6);  // a last, empty block; the checksum of nothing
  return out;
}

// A picture's samples: `channels` per pixel, row by row, each 0 .. 2^depth - 1.
struct PngPicture {
  std::uint32_t width = 0, height = 0;
  int depth = 8, colourType = 0, channels = 1;
  bool interlaced = false;
  std::vector<int> samples;
  int sample(std::uint32_t x, std::uint32_t y, int c) const {
    return samples[(static_cast<std::size_t>(y) * width + x) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
  }
};

inline int PngChannels(int colourType) {
  switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// The filtered scanlines of the picture (every pass of Adam7 when it is
// interlaced), before compression. The filter of each row cycles through the
// five filter types, starting at `firstFilter`, so that a reader is made to
// undo every one of them.
inline std::string PngScanlines(const PngPicture& p, int firstFilter = 0) {
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  const std::vector<Pass> passes = p.interlaced
                                       ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                       : std::vector<Pass>{{0, 0, 1, 1}};
  const int bits = p.depth * p.channels;
  const std::size_t step = bits < 8 ? 1 : static_cast<std::size_t>(bits / 8);
  std::string out;
  int filter = firstFilter;
  for (const Pass& pass : passes) {
    if (p.width <= pass.x0 || p.height <= pass.y0) continue;
    const std::uint32_t columns = (p.width - pass.x0 + pass.dx - 1) / pass.dx;
    const std::uint32_t rows = (p.height - pass.y0 + pass.dy - 1) / pass.dy;
    const std::size_t length = (static_cast<std::size_t>(columns) * static_cast<std::size_t>(bits) + 7) / 8;
    std::vector<unsigned char> previous(length, 0);
    for (std::uint32_t r = 0; r < rows; ++r) {
      std::vector<unsigned char> row(length, 0);
      std::size_t bit = 0;
      for (std::uint32_t c = 0; c < columns; ++c) {
        for (int ch = 0; ch < p.channels; ++ch) {
          const int v = p.sample(pass.x0 + c * pass.dx, pass.y0 + r * pass.dy, ch);
          if (p.depth == 16) {
            row[bit / 8] = static_cast<unsigned char>(v >> 8);
            row[bit / 8 + 1] = static_cast<unsigned char>(v & 0xFF);
          } else if (p.depth == 8) {
            row[bit / 8] = static_cast<unsigned char>(v);
          } else {
            row[bit / 8] |= static_cast<unsigned char>(v << (8 - p.depth - static_cast<int>(bit % 8)));
          }
          bit += static_cast<std::size_t>(p.depth);
        }
      }
      std::vector<unsigned char> filtered(length);
      for (std::size_t i = 0; i < length; ++i) {
        const int a = i >= step ? row[i - step] : 0;
        const int b = previous[i];
        const int c = i >= step ? previous[i - step] : 0;
        int predictor = 0;
        switch (filter) {
          case 1: predictor = a; break;
          case 2: predictor = b; break;
          case 3: predictor = (a + b) / 2; break;
          case 4: {
            const int e = a + b - c;
            const int pa = std::abs(e - a), pb = std::abs(e - b), pc = std::abs(e - c);
            predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            break;
          }
          default: break;
        }
        filtered[i] = static_cast<unsigned char>(row[i] - predictor);
      }
      out.push_back(static_cast<char>(filter));
      out.append(reinterpret_cast<const char*>(filtered.data()), filtered.size());
      previous = row;
      filter = (filter + 1) % 5;
    }
  }
  return out;
}

// A whole file: signature, IHDR, `beforeData` (PLTE, tRNS, ...), the data in
// one IDAT, IEND.
inline PngBytes PngFile(const PngPicture& p, const std::string& beforeData, const std::string& zlibData) {
  return kPngSignature + PngChunk("IHDR", IhdrData(p.width, p.height, p.depth, p.colourType, p.interlaced ? 1 : 0)) +
         beforeData + PngChunk("IDAT", zlibData) + PngChunk("IEND", "");
}

}  // namespace trinket::test
