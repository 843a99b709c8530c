// Number to digit text in bases 2 to 32.
#pragma once

#include <cstdint>
#include <string>

namespace trinket::BaseConv {

// The digits of `value` in `base`, most significant first, no leading zeros,
// from "0123456789ABCDEFGHIJKLMNOPQRSTUV". Zero gives "0". A base outside
// 2..32 or a negative value gives "Error".
std::string ToBase(std::int64_t value, int base);

}  // namespace trinket::BaseConv
