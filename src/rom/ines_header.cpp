// Reading the iNES header.
#include "rom/ines_header.h"

namespace trinket {

// Checks the four signature bytes, in a caller's buffer or through an open image, and collects the
// header fields undecoded, leaving a wrong signature for the caller to judge.
bool StartsWithInesSignature(const std::uint8_t* bytes, std::size_t count) {
  if (count < kInesMagicSize) return false;
  for (RomOffset i = 0; i < kInesMagicSize; ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(kInesMagic[i])) return false;
  }
  return true;
}

bool HasInesSignature(const RomImage& rom) {
  for (RomOffset i = 0; i < kInesMagicSize; ++i) {
    // Past the end a byte reads as 0, which matches no signature byte, so a short file gives
    // false.
    if (rom.ReadRomByte(i) != static_cast<std::uint8_t>(kInesMagic[i])) return false;
  }
  return true;
}

InesHeader ReadInesHeader(const RomImage& rom) {
  InesHeader h;
  h.magic = HasInesSignature(rom);
  h.prgBanks = rom.ReadRomByte(kPrgBanksByte);
  h.chrBanks = rom.ReadRomByte(kChrBanksByte);
  h.flags6 = rom.ReadRomByte(kFlags6Byte);
  h.flags7 = rom.ReadRomByte(kFlags7Byte);
  return h;
}

}  // namespace trinket
