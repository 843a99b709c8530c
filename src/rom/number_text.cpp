// Hexadecimal and size texts.
#include "rom/number_text.h"

namespace trinket {

// Builds hexadecimal text from the lowest four bits up, and size text with its unit.
std::string HexDigits(std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Runs once even for 0, giving "0".
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  // Compared as int, so a negative `digits` adds no padding.
  if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

std::string HexText(std::uint64_t value, int digits) { return "0x" + HexDigits(value, digits); }

std::string SizeText(std::uint64_t bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace trinket
