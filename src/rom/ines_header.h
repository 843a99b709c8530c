// The iNES header: the first 16 bytes of the image, which say how much
// program and pattern data follows and how the cartridge is wired. The
// editor itself never relies on them; they are read to describe an image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rom/rom_image.h"
#include "rom/rom_layout.h"

namespace trinket {

inline constexpr RomOffset kInesMagicSize = 4;  // "NES" and 0x1A
inline constexpr RomOffset kPrgBanksByte = 4;   // program banks of 16 KiB
inline constexpr RomOffset kChrBanksByte = 5;   // pattern banks of 8 KiB
inline constexpr RomOffset kFlags6Byte = 6;
inline constexpr RomOffset kFlags7Byte = 7;
inline constexpr char kInesMagic[kInesMagicSize] = {'N', 'E', 'S', '\x1A'};

struct InesHeader {
  bool magic = true;  // the file starts with the four magic bytes
  int prgBanks = 0;
  int chrBanks = 0;
  int flags6 = 0;
  int flags7 = 0;
  // The mapper number: its low nibble in flags 6, its high one in flags 7.
  int mapper() const { return (flags7 & 0xF0) | (flags6 >> 4); }
  bool verticalMirroring() const { return (flags6 & 0x01) != 0; }
  bool battery() const { return (flags6 & 0x02) != 0; }
  bool trainer() const { return (flags6 & 0x04) != 0; }
};

// Whether `bytes` (`count` of them, from the file's start) begin with the
// signature.
bool StartsWithInesSignature(const std::uint8_t* bytes, std::size_t count);
// Whether the open image starts with the signature, read one byte at a time
// and no further than the first byte that differs.
bool HasInesSignature(const RomImage& rom);

// Reads the header's fields from the image, one byte at a time: the magic
// bytes in order, then the bank counts and the two flag bytes.
InesHeader ReadInesHeader(const RomImage& rom);

}  // namespace trinket
