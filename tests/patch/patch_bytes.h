// Spelling patches out byte by byte in tests: text and bytes joined in
// order, and a BPS body closed with its three checksums.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "patch/crc32.h"
#include "patch/patch_result.h"

namespace trinket::patch::test {

// One piece of a patch: literal text ("PATCH", "EOF") or bytes.
struct Piece {
  Piece(const char* text) : bytes(text, text + std::char_traits<char>::length(text)) {}  // NOLINT
  Piece(std::initializer_list<std::uint8_t> list) : bytes(list) {}                         // NOLINT
  Piece(Bytes b) : bytes(std::move(b)) {}                                                  // NOLINT
  Bytes bytes;
};

inline Bytes Join(std::initializer_list<Piece> pieces) {
  Bytes out;
  for (const Piece& p : pieces) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return out;
}

inline void PutLe32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// `body` (magic, sizes, metadata, actions) with the source and target CRC32s
// given and the patch's own CRC32 over all of it.
inline Bytes CloseBps(Bytes body, std::uint32_t sourceCrc, std::uint32_t targetCrc) {
  PutLe32(body, sourceCrc);
  PutLe32(body, targetCrc);
  PutLe32(body, Crc32(body));
  return body;
}

inline Bytes Ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace trinket::patch::test
