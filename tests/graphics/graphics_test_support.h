// Helpers shared by the graphics tests: an image opened for real, a file
// access that records every offset read, and readers that describe what a
// cell of a surface shows.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/canvases.h"
#include "graphics/pattern_decoder.h"
#include "graphics/surface.h"
#include "rom/rom_image.h"
#include "support/test_image.h"

namespace trinket::test {

// The system's file access, noting the offset of every read.
class RecordingIo : public FileIo {
 public:
  ssize_t readAt(int fd, void* buffer, std::size_t count, off_t offset) override {
    offsets.push_back(static_cast<RomOffset>(offset));
    counts.push_back(count);
    return FileIo::readAt(fd, buffer, count, offset);
  }
  std::vector<RomOffset> offsets;
  std::vector<std::size_t> counts;
};

// An image written to a temporary file and opened as the ROM image.
struct OpenImage {
  explicit OpenImage(const Bytes& bytes, FileIo& io = FileIo::system()) : file(bytes), rom(io) {
    EXPECT_TRUE(rom.OpenRomImage(file.path()).ok());
  }

  TempFile file;
  RomImage rom;
};

// Every pattern t shows the byte t in each row, in grey 66 66 66 on black,
// so a drawn cell names the pattern it came from.
inline ImageBuilder& IdPatterns(ImageBuilder& image) {
  for (int t = 0; t < kPatternCount; ++t) {
    image.backgroundPattern(t, PatternRows(static_cast<std::uint8_t>(t), 0));
    image.spritePattern(t, PatternRows(static_cast<std::uint8_t>(t), 0));
  }
  return image;
}

inline std::string Hex(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(c));
  return text;
}

// What the 8 x 8 cell at (x0, y0) shows: "pNN" for an id pattern (see
// IdPatterns) drawn plainly, "#RRGGBB" for a cell of one other colour, "?"
// for anything else.
inline std::string DescribeCell(const Surface& s, int x0, int y0) {
  const Rgb first = s.pixel(x0, y0);
  bool uniform = true;
  bool idPattern = true;
  int rowByte = -1;
  for (int y = 0; y < 8; ++y) {
    int byte = 0;
    for (int x = 0; x < 8; ++x) {
      const Rgb c = s.pixel(x0 + x, y0 + y);
      uniform = uniform && c == first;
      if (c == kGrey1) byte |= 0x80 >> x;
      else if (c != kBlack) idPattern = false;
    }
    if (rowByte >= 0 && byte != rowByte) idPattern = false;
    rowByte = byte;
  }
  if (idPattern) {
    char text[16];
    std::snprintf(text, sizeof text, "p%02X", static_cast<unsigned>(rowByte) & 0xFFu);
    return text;
  }
  return uniform ? Hex(first) : "?";
}

// Pixels of the rectangle that are not `color`.
inline int CountOther(const Surface& s, int x0, int y0, int w, int h, Rgb color) {
  int n = 0;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) n += s.pixel(x, y) != color;
  }
  return n;
}

// True when the w x h rectangles at (ax, ay) of a and (bx, by) of b match.
inline bool SameRect(const Surface& a, int ax, int ay, const Surface& b, int bx, int by, int w,
                     int h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (a.pixel(ax + x, ay + y) != b.pixel(bx + x, by + y)) return false;
    }
  }
  return true;
}

}  // namespace trinket::test
