// How a fuzz input of the graphics target describes a folder: a flags byte,
// then the contents of patterns.png, the map-tiles map and sprites.json,
// separated by kGraphicsSeparator. An empty part is a file the folder lacks.
// Flags: bit 0 names the map map-tiles.tmj instead of map-tiles.tmx; bit 1
// imports into an image whose sprite records run through the metatile table
// and the pattern data.
#pragma once

#include <QByteArray>
#include <array>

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

}  // namespace trinket::fuzz
