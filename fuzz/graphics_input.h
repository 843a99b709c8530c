// How a fuzz input of the graphics target describes a folder: a flags byte,
// then the contents of patterns.png, the map-tiles map and sprites.json,
// separated by kGraphicsSeparator. An empty part is a file the folder lacks.
// Flags: bit 0 names the map map-tiles.tmj instead of map-tiles.tmx; bit 1
// imports into an image whose sprite records run through the metatile table
// and the pattern data.
#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <vector>

#include "rom/rom_layout.h"
#include "sample_image.h"

namespace trinket::fuzz {

inline const QByteArray kGraphicsSeparator = QByteArrayLiteral("\n\x01--8<--\x01\n");

struct GraphicsInput {
  bool mapAsJson = false;
  bool runawaySprites = false;
  std::array<QByteArray, 3> parts;  // patterns.png, map, sprites.json
};

inline GraphicsInput SplitGraphicsInput(const QByteArray& input) {
  GraphicsInput in;
  if (input.isEmpty()) return in;
  in.mapAsJson = (input[0] & 1) != 0;
  in.runawaySprites = (input[0] & 2) != 0;
  qsizetype from = 1;
  for (int part = 0; part < 3; ++part) {
    const qsizetype at = part < 2 ? input.indexOf(kGraphicsSeparator, from) : -1;
    in.parts[static_cast<std::size_t>(part)] = input.mid(from, at < 0 ? -1 : at - from);
    if (at < 0) break;
    from = at + kGraphicsSeparator.size();
  }
  return in;
}

inline QByteArray JoinGraphicsInput(char flags, const QByteArray& patterns, const QByteArray& map,
                                    const QByteArray& sprites) {
  return QByteArray(1, flags) + patterns + kGraphicsSeparator + map + kGraphicsSeparator + sprites;
}

// The sample image with sprite records 0..6 of 15 x 15 cells, the seventh
// running from 0xE6AB over the start of the metatile table, and the 83
// records after it one size byte each, there: two tables claim the same
// bytes, and sprites.json stays short enough to fuzz.
inline std::vector<std::uint8_t> RunawaySpritesImage() {
  std::vector<std::uint8_t> bytes = sample::MakeSampleImage();
  RomOffset p = kSpriteTableOffset;
  for (int i = 0; i < kSpriteCount; ++i) {
    const std::uint8_t size = i < 7 ? 0xFF : 0x00;
    bytes[p] = size;
    p += SpriteRecordLength(size);
  }
  return bytes;
}

}  // namespace trinket::fuzz
