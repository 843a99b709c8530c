/*
 * Scans the answer once, sign, then whole digits, then fraction, and accepts it if the scan used
 * up everything between the outer spaces.
 */
#include "session/starting_level.h"

#include <cctype>

namespace trinket {

std::optional<std::uint8_t> ParseStartingLevel(const std::string& answer) {
  std::size_t begin = 0;
  std::size_t end = answer.size();
  while (begin < end && answer[begin] == ' ') ++begin;
  while (end > begin && answer[end - 1] == ' ') --end;
  std::size_t i = begin;

  bool negative = false;
  if (i < end && (answer[i] == '+' || answer[i] == '-')) negative = answer[i++] == '-';

  // Whole part, kept small: anything above 255 fails, however long.
  long whole = 0;
  bool digits = false;
  for (; i < end && std::isdigit(static_cast<unsigned char>(answer[i])); ++i) {
    digits = true;
    // Digits stop counting once whole passes 1000, so it peaks at 10009 and cannot overflow.
    if (whole <= 1000) whole = whole * 10 + (answer[i] - '0');
  }
  bool roundUp = false;
  if (i < end && answer[i] == '.') {
    ++i;
    if (i < end && std::isdigit(static_cast<unsigned char>(answer[i]))) {
      digits = true;
      roundUp = answer[i] >= '5';  // halves go away from zero
    }
    while (i < end && std::isdigit(static_cast<unsigned char>(answer[i]))) ++i;
  }
  // Refuses "", "-", "." and "12a", but takes ".5" and "5.".
  if (!digits || i != end) return std::nullopt;

  // "-0.4" gives 0 and passes; "-0.5" gives -1 and "255.5" gives 256, both refused.
  long value = whole + (roundUp ? 1 : 0);
  if (negative) value = -value;
  if (value < 0 || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace trinket
