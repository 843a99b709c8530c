// Number to digit text.
#include "graphics/base_conv.h"

namespace trinket::BaseConv {

namespace {
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
constexpr int kMinBase = 2;
constexpr int kMaxBase = 32;
}  // namespace

std::string ToBase(std::int64_t value, int base) {
  // Outside its range the loop would divide by zero or never end.
  if (base < kMinBase || base > kMaxBase || value < 0) return "Error";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % base]);
    value /= base;
  } while (value != 0);
  return text;
}

}  // namespace trinket::BaseConv
