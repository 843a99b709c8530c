// What the patch formats share: byte buffers, the size limits that keep
// memory bounded whatever a patch claims, and the outcome of reading,
// applying or making a patch, which on failure names the byte offset where
// it went wrong and the reason.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "files/result.h"
#include "rom/number_text.h"

namespace trinket::patch {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// No image a patch is made from, applied to or produces may be larger:
// far above any cartridge image, small enough to hold in memory.
inline constexpr std::size_t kMaxImageSize = std::size_t{64} << 20;
// A patch holds at most a whole image of literal bytes plus its records.
inline constexpr std::size_t kMaxPatchSize = 2 * kMaxImageSize;

// Where a patch went wrong. `offset` is a byte offset in the patch when
// reading or applying one, and an offset in the edited image when a patch
// cannot be made.
struct PatchError {
  std::size_t offset = 0;
  std::string reason;
  // The patch is well formed but the image or the result is not the one it
  // states; a user may choose to apply it anyway.
  bool checksumMismatch = false;
  // The image given is the one the patch makes: it has been applied already.
  bool alreadyApplied = false;
};

// A value, or the error that stopped it, as everywhere else.
template <typename T>
using Outcome = trinket::Result<T, PatchError>;

// A half-open range [begin, end) of a target image.
struct ByteRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// Adds [begin, end) to ranges kept in ascending order, joining it to the last
// one when they touch.
inline void AppendRange(std::vector<ByteRange>& ranges, std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return;
  if (!ranges.empty() && ranges.back().end >= begin) {
    if (end > ranges.back().end) ranges.back().end = end;
    return;
  }
  ranges.push_back({begin, end});
}

// Told each [begin, end) a listing adds, once for every byte.
using RangeVisitor = std::function<void(std::uint64_t begin, std::uint64_t end)>;

// Ranges added in ascending order and joined as AppendRange joins them, of
// which only the first `limit` are kept; all are counted. A listing of a
// patch that changes every other byte costs no more than one of a few.
class RangeList {
 public:
  explicit RangeList(std::size_t limit = static_cast<std::size_t>(-1), RangeVisitor visit = {})
      : limit_(limit), visit_(std::move(visit)) {}
  void add(std::uint64_t begin, std::uint64_t end) {
    if (begin >= end) return;
    // The visitor sees every byte once, the ones past the limit too.
    const std::uint64_t fresh = count_ > 0 ? std::max(begin, lastEnd_) : begin;
    if (visit_ && fresh < end) visit_(fresh, end);
    if (count_ > 0 && lastEnd_ >= begin) {
      if (end > lastEnd_) {
        lastEnd_ = end;
        if (kept_.size() == count_) kept_.back().end = end;
      }
      return;
    }
    ++count_;
    lastEnd_ = end;
    if (kept_.size() < limit_) kept_.push_back({begin, end});
  }
  std::vector<ByteRange>& kept() { return kept_; }
  std::size_t count() const { return count_; }

 private:
  std::size_t limit_;
  RangeVisitor visit_;
  std::vector<ByteRange> kept_;
  std::size_t count_ = 0;
  std::uint64_t lastEnd_ = 0;
};


// Offsets and sizes in messages are written as everywhere else.
using trinket::HexText;
using trinket::SizeText;
// "1A2B3C4D": a CRC32 in messages, eight upper-case hexadecimal digits.
std::string Crc32Text(std::uint32_t crc);

// The formats, told apart by their first bytes.
enum class PatchFormat { Ips, Bps, Unknown };
PatchFormat DetectPatchFormat(ByteSpan patch);
const char* PatchFormatName(PatchFormat format);

// Where the stretch of changed bytes that starts at `begin` ends, when changes
// that lie at most `joinGap` unchanged bytes apart are taken in together:
// a short gap costs less written out again than a new record or action does.
// `changed(i)` says whether byte i of the n bytes changed.
template <class Changed>
std::size_t ChangedStretchEnd(const Changed& changed, std::size_t begin, std::size_t n,
                              std::size_t joinGap) {
  std::size_t end = begin;
  for (;;) {
    while (end < n && changed(end)) ++end;
    std::size_t next = end;
    while (next < n && next - end <= joinGap && !changed(next)) ++next;
    if (next < n && next - end <= joinGap && changed(next)) {
      end = next;
      continue;
    }
    return end;
  }
}

}  // namespace trinket::patch
