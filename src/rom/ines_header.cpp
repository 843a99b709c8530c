// Reading the iNES header.
#include "rom/ines_header.h"

namespace trinket {

InesHeader ReadInesHeader(const RomImage& rom) {
  InesHeader h;
  for (RomOffset i = 0; i < kInesMagicSize; ++i) {
    // Once a byte differs, && skips the remaining magic reads; the counts and flags below are read
    // even so.
    h.magic = h.magic && rom.ReadRomByte(i) == static_cast<std::uint8_t>(kInesMagic[i]);
  }
  h.prgBanks = rom.ReadRomByte(kPrgBanksByte);
  h.chrBanks = rom.ReadRomByte(kChrBanksByte);
  h.flags6 = rom.ReadRomByte(kFlags6Byte);
  h.flags7 = rom.ReadRomByte(kFlags7Byte);
  return h;
}

}  // namespace trinket
