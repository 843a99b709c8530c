// Digit texts of BaseConv::ToBase, and its answer outside bases 2 to 32.
#include "graphics/base_conv.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace trinket {
namespace {

// Runs BaseConv::ToBase over rows of value, base and expected text. Both suites share one test
// body, because a bad argument is answered with a text too, not with an exception.
struct ToBaseCase {
  std::int64_t value;
  int base;
  const char* text;
};

class ToBaseTable : public ::testing::TestWithParam<ToBaseCase> {};

TEST_P(ToBaseTable, GivesTheDigitText) {
  EXPECT_EQ(BaseConv::ToBase(GetParam().value, GetParam().base), GetParam().text);
}

// Digits above 9 are capital letters, up to V for 31. In base 32, 35 is 1 x 32 + 3, hence "13".
// The largest value gives 63 ones, so nothing is cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Digits, ToBaseTable,
    ::testing::Values(ToBaseCase{0, 2, "0"}, ToBaseCase{1, 2, "1"}, ToBaseCase{5, 2, "101"},
                      ToBaseCase{128, 2, "10000000"}, ToBaseCase{255, 2, "11111111"},
                      ToBaseCase{255, 16, "FF"}, ToBaseCase{0, 16, "0"}, ToBaseCase{10, 10, "10"},
                      ToBaseCase{63, 8, "77"}, ToBaseCase{35, 32, "13"},
                      ToBaseCase{31, 32, "V"}, ToBaseCase{32, 32, "10"},
                      ToBaseCase{1023, 32, "VV"}, ToBaseCase{4294967295LL, 16, "FFFFFFFF"},
                      ToBaseCase{std::numeric_limits<std::int64_t>::max(), 2,
                                 "111111111111111111111111111111111111111111111111111111111111111"}));

// A bad base wins over the value: 0 gives "Error" here, not "0". Negative values fail in good
// bases too, including the smallest one, which has no positive counterpart.
INSTANTIATE_TEST_SUITE_P(
    OutsideItsRange, ToBaseTable,
    ::testing::Values(ToBaseCase{5, 33, "Error"}, ToBaseCase{0, 33, "Error"},
                      ToBaseCase{5, 1000, "Error"}, ToBaseCase{5, 1, "Error"},
                      ToBaseCase{0, 0, "Error"}, ToBaseCase{5, -2, "Error"},
                      ToBaseCase{-1, 2, "Error"},
                      ToBaseCase{std::numeric_limits<std::int64_t>::min(), 16, "Error"}));

}  // namespace
}  // namespace trinket
