// PNG pictures in and out. A surface of the four greys goes out indexed, 2
// bits a pixel with the greys as its palette; any other surface as 8-bit
// RGB, no alpha; indexed pictures go out with the palette given; all give
// the same bytes every time for the same pixels. Reading gives a picture's
// pixels as its file holds them: palette indices for an indexed file,
// colours for any other.
#pragma once

#include <QByteArray>
#include <QRgb>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "graphics/surface.h"

namespace trinket::interop {

// The PNG file of a surface; empty if encoding failed. Safe to call from
// several threads at once, each on a surface of its own.
QByteArray EncodePng(const Surface& surface);

// A picture of the four greys as its PNG file holds its pixels (rows of a
// filter byte and four pixels a byte), small enough to hand to another
// thread for encoding while the surface is drawn again.
struct FourGreyRows {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rows;
};
// None when a pixel of `surface` is another colour, or it is empty.
std::optional<FourGreyRows> PackFourGreys(const Surface& surface);
// The PNG file of packed rows, the same bytes EncodePng gives for the
// surface they came from; empty if encoding failed. Safe on any thread.
QByteArray EncodeFourGreys(const FourGreyRows& picture);

// An indexed PNG of width x height pixels: `indices` row by row, `palette`
// its entries in order. Empty if encoding failed.
QByteArray EncodeIndexedPng(int width, int height, const std::vector<std::uint8_t>& indices,
                            const std::vector<Rgb>& palette);

struct PngPixels {
  QString error;   // why the picture cannot be read; empty when it was
  QSize size;      // from the file's header, also when it is not the size asked for
  bool indexed = false;               // the file has a palette (colour type 3)
  std::vector<std::uint8_t> indices;  // indexed: row by row
  std::vector<QRgb> palette;          // indexed: its entries, with their alpha
  std::vector<QRgb> colours;          // otherwise: ARGB, row by row
  bool ok() const { return error.isEmpty() && (!indices.empty() || !colours.empty()); }
};

// The pixels of a PNG file. Its size is read from the header first, and the
// pixels are unpacked only when it is `expected`: a picture of another size
// costs nothing to turn down (`size` then says what it is, and nothing is
// unpacked). A grey file of any depth is the grey picture it is, by colour.
// Every fault is an `error` in our words, and nothing is printed: a damaged
// chunk (its CRC), a chunk cut short, a critical chunk of an unknown kind, a
// missing or misplaced PLTE, compressed data that ends before the picture's
// pixels or goes on past them (inflating stops at the picture's size, so a
// file of a few megabytes cannot make us unpack gigabytes), a filter type
// that does not exist. Indices past the palette are given as they are, for
// the caller to refuse by its own rules.
PngPixels ReadPng(const QByteArray& bytes, QSize expected);

}  // namespace trinket::interop
