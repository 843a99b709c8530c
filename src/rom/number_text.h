// Numbers as messages, the status line and the files we write show them:
// hexadecimal in upper case, sizes in bytes.
#pragma once

#include <cstdint>
#include <string>

namespace trinket {

// "1F", or with `digits` 4, "001F": upper-case hexadecimal digits, padded
// with zeros to at least `digits` of them.
std::string HexDigits(std::uint64_t value, int digits = 1);

// "0x1F", or with `digits` 4, "0x001F": offsets and byte values in messages.
std::string HexText(std::uint64_t value, int digits = 1);

// "1 byte", "530 bytes".
std::string SizeText(std::uint64_t bytes);

}  // namespace trinket
