// Escaping text for messages.
#include "files/shown_text.h"

#include <cstdint>

namespace trinket {

namespace {

// Makes control and invisible characters in arbitrary bytes visible. EscapedForTerminal walks the
// input once from left to right: DecodeAt gives the code point and length at the current index,
// IsEscapedInMessages judges the code point, and the sequence is then either copied unchanged or
// spelled out by AppendEscaped. Bytes that decode to nothing leave as \xNN, one at a time.
constexpr char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

void AppendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (c <= 0xFF) {
    out += "\\x";
    AppendHex(out, c, 2);
  } else {
    // Four digits are enough because the escaped ranges end at U+FEFF; AppendHex would drop the
    // higher digits of a larger value.
    out += "\\u";
    AppendHex(out, c, 4);
  }
}

// The length of the well-formed sequence at `s[i]` and its code point, or 0
// when the byte there starts none.
std::size_t DecodeAt(std::string_view s, std::size_t i, char32_t& c) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  std::size_t length;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    c = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    c = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    c = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects what the lead byte alone cannot show: E0 80 AF yields 0x2F, below the 0x800 minimum
  // for three bytes, so it is overlong.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool IsEscapedInMessages(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

std::string EscapedForTerminal(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = 0;
    const std::size_t length = DecodeAt(utf8, i, c);
    if (length == 0) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(utf8[i]), 2);
      // Skipping just one byte lets a valid character right after a broken lead byte still be
      // decoded.
      ++i;
      continue;
    }
    if (IsEscapedInMessages(c)) {
      AppendEscaped(out, c);
    } else {
      out.append(utf8.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace trinket
