// Turning the answer to the starting-level question into a byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trinket {

// Surrounding spaces are ignored; a plain decimal number with an optional
// sign and fraction is rounded to the nearest whole number, halves away from
// zero; the result must lie in 0..255. Anything else gives nothing.
std::optional<std::uint8_t> ParseStartingLevel(const std::string& answer);

}  // namespace trinket
