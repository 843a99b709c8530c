// IPS: reading a patch record by record with every bound checked, applying
// it to an image in memory, and writing the smallest-reasonable patch
// between two images.
#include "patch/ips.h"

#include <algorithm>
#include <string>

namespace trinket::patch {

namespace {

constexpr char kHeader[] = "PATCH";
constexpr char kFooter[] = "EOF";
constexpr std::size_t kFooterSize = 3;
constexpr std::size_t kRecordHeaderSize = 5;  // offset (3) and size (2)
constexpr std::size_t kRunRecordSize = 8;     // offset, 0, count (2), byte
constexpr std::size_t kTruncationSize = 3;

std::uint32_t Be24(ByteSpan p, std::size_t at) {
  return (std::uint32_t{p[at]} << 16) | (std::uint32_t{p[at + 1]} << 8) | p[at + 2];
}

std::uint32_t Be16(ByteSpan p, std::size_t at) { return (std::uint32_t{p[at]} << 8) | p[at + 1]; }

bool IsFooter(ByteSpan p, std::size_t at) {
  return p[at] == kFooter[0] && p[at + 1] == kFooter[1] && p[at + 2] == kFooter[2];
}

// One record as read: `data` points at its literal bytes in the patch, or
// is null for a run of `value`.
struct Record {
  std::size_t patchOffset;
  std::uint32_t offset;
  std::uint32_t length;
  const std::uint8_t* data;
  std::uint8_t value;
};

// Walks the whole patch, handing each record to `onRecord` (which may
// refuse it by returning an error), then reads what follows the footer.
template <typename OnRecord>
std::optional<PatchError> Walk(ByteSpan patch, OnRecord&& onRecord,
                               std::optional<std::uint32_t>& truncateTo) {
  truncateTo.reset();
  if (patch.size() < kIpsHeaderSize || !std::equal(kHeader, kHeader + kIpsHeaderSize, patch.begin())) {
    return PatchError{0, "not an IPS patch: it does not start with \"PATCH\""};
  }
  std::size_t pos = kIpsHeaderSize;
  for (;;) {
    const std::size_t left = patch.size() - pos;
    if (left < kFooterSize) return PatchError{pos, "the patch ends without the \"EOF\" footer"};
    if (IsFooter(patch, pos)) break;
    if (left < kRecordHeaderSize) return PatchError{pos, "record cut short: its size is missing"};
    Record r{pos, Be24(patch, pos), Be16(patch, pos + 3), nullptr, 0};
    if (r.length != 0) {
      if (left - kRecordHeaderSize < r.length) {
        return PatchError{pos, "record cut short: it holds " + std::to_string(left - kRecordHeaderSize) +
                                   " of its " + SizeText(r.length)};
      }
      r.data = patch.data() + pos + kRecordHeaderSize;
      pos += kRecordHeaderSize + r.length;
    } else {
      if (left < kRunRecordSize) return PatchError{pos, "RLE record cut short"};
      r.length = Be16(patch, pos + 5);
      if (r.length == 0) return PatchError{pos, "RLE record of length 0"};
      r.value = patch[pos + 7];
      pos += kRunRecordSize;
    }
    if (auto error = onRecord(r)) return error;
  }
  const std::size_t after = pos + kFooterSize;
  const std::size_t rest = patch.size() - after;
  if (rest == kTruncationSize) {
    truncateTo = Be24(patch, after);
  } else if (rest != 0) {
    return PatchError{after, std::to_string(rest) + " unexpected byte" + (rest == 1 ? "" : "s") +
                                 " after the \"EOF\" footer"};
  }
  return std::nullopt;
}

// --- Writing ---------------------------------------------------------------

// Unchanged gaps this short are written with the bytes around them: a new
// record would cost its 5-byte header.
constexpr std::size_t kJoinGap = 4;
// A run of one byte becomes a record of its own (8 bytes) when that beats
// writing it out: at an end of a stretch of changes it saves a literal
// record's bytes, inside one it must also pay for the literal record that
// follows it.
constexpr std::size_t kRunAtEdge = 9;
constexpr std::size_t kRunInside = 14;

class Writer {
 public:
  explicit Writer(ByteSpan edited) : edited_(edited) {
    out_.insert(out_.end(), kHeader, kHeader + kIpsHeaderSize);
  }

  // The changes [begin, end), as literal records and run records; `begin`
  // is never the footer's offset.
  void region(std::size_t begin, std::size_t end) {
    std::size_t pos = begin;
    while (pos < end) {
      std::size_t runBegin = end;
      std::size_t runEnd = end;
      for (std::size_t j = pos; j < end;) {
        std::size_t k = j + 1;
        while (k < end && edited_[k] == edited_[j]) ++k;
        const bool atEdge = j == pos || k == end;
        if (k - j >= (atEdge ? kRunAtEdge : kRunInside)) {
          runBegin = j;
          runEnd = k;
          break;
        }
        j = k;
      }
      // No record may start at the footer's offset: the byte there goes to
      // the record before it.
      if (runBegin < end && runBegin == kIpsEofOffset && runBegin > pos) ++runBegin;
      if (runEnd == kIpsEofOffset && runEnd < end) --runEnd;
      literal(pos, runBegin);
      run(runBegin, runEnd);
      pos = runEnd;
    }
  }

  void truncate(std::size_t size) {
    out_.insert(out_.end(), kFooter, kFooter + kFooterSize);
    putBe24(static_cast<std::uint32_t>(size));
    truncated_ = true;
  }

  Bytes finish() {
    if (!truncated_) out_.insert(out_.end(), kFooter, kFooter + kFooterSize);
    return std::move(out_);
  }

 private:
  // The end of the record that starts at `at` and would reach `end`: at most
  // the longest record, and never leaving the next record to start at the
  // footer's offset.
  static std::size_t pieceEnd(std::size_t at, std::size_t end) {
    std::size_t e = std::min(end, at + kIpsMaxRecordLength);
    if (e == kIpsEofOffset && e < end) --e;
    return e;
  }

  void literal(std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end;) {
      const std::size_t e = pieceEnd(at, end);
      putBe24(static_cast<std::uint32_t>(at));
      putBe16(static_cast<std::uint32_t>(e - at));
      out_.insert(out_.end(), edited_.begin() + static_cast<std::ptrdiff_t>(at),
                  edited_.begin() + static_cast<std::ptrdiff_t>(e));
      at = e;
    }
  }

  void run(std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end;) {
      const std::size_t e = pieceEnd(at, end);
      putBe24(static_cast<std::uint32_t>(at));
      putBe16(0);
      putBe16(static_cast<std::uint32_t>(e - at));
      out_.push_back(edited_[at]);
      at = e;
    }
  }

  void putBe24(std::uint32_t v) {
    out_.push_back(static_cast<std::uint8_t>(v >> 16));
    putBe16(v & 0xFFFF);
  }
  void putBe16(std::uint32_t v) {
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    out_.push_back(static_cast<std::uint8_t>(v));
  }

  ByteSpan edited_;
  Bytes out_;
  bool truncated_ = false;
};

}  // namespace

namespace {

// The bytes of the image that records write, one bit each. Records come in
// any order and may overlap; a bitmap of the whole 24-bit address space
// (2 MiB) sorts and joins them at a fixed cost however many there are.
class Coverage {
 public:
  void mark(std::uint64_t begin, std::uint64_t end) {
    if (begin >= end) return;
    if (words_.empty()) words_.assign(kWords, 0);
    first_ = std::min<std::size_t>(first_, begin / 64);
    last_ = std::max<std::size_t>(last_, (end - 1) / 64 + 1);
    for (std::uint64_t at = begin; at < end;) {
      const std::uint64_t word = at / 64;
      const unsigned bit = static_cast<unsigned>(at % 64);
      const std::uint64_t span = std::min<std::uint64_t>(64 - bit, end - at);
      const std::uint64_t mask = span == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << span) - 1) << bit;
      words_[word] |= mask;
      at += span;
    }
  }
  void ranges(RangeList& out) const {
    std::uint64_t start = 0;
    bool inRange = false;
    // Only the words between the first and the last record.
    for (std::size_t w = first_; w < last_; ++w) {
      const std::uint64_t v = words_[w];
      if ((v == 0 && !inRange) || (v == ~std::uint64_t{0} && inRange)) continue;
      for (unsigned bit = 0; bit < 64; ++bit) {
        const bool set = (v >> bit) & 1;
        const std::uint64_t at = w * 64 + bit;
        if (set && !inRange) {
          start = at;
          inRange = true;
        } else if (!set && inRange) {
          out.add(start, at);
          inRange = false;
        }
      }
    }
    if (inRange) out.add(start, last_ * 64);
  }

 private:
  static constexpr std::size_t kWords = (kIpsAddressLimit + kIpsMaxRecordLength + 63) / 64;
  std::vector<std::uint64_t> words_;
  std::size_t first_ = kWords;
  std::size_t last_ = 0;
};

}  // namespace

Outcome<IpsSummary> ReadIps(ByteSpan patch, std::size_t maxRanges, const RangeVisitor& visit) {
  IpsSummary summary;
  Coverage written;
  auto onRecord = [&](const Record& r) -> std::optional<PatchError> {
    ++summary.recordCount;
    if (r.data == nullptr) ++summary.runCount;
    const std::uint64_t end = std::uint64_t{r.offset} + r.length;
    summary.writtenEnd = std::max(summary.writtenEnd, end);
    written.mark(r.offset, end);
    return std::nullopt;
  };
  if (auto error = Walk(patch, onRecord, summary.truncateTo)) return *error;
  RangeList ranges(maxRanges, visit);
  written.ranges(ranges);
  summary.writtenRanges = std::move(ranges.kept());
  summary.writtenRangeCount = ranges.count();
  return summary;
}

Outcome<Bytes> ApplyIps(ByteSpan image, ByteSpan patch, std::size_t maxSize) {
  if (image.size() > maxSize) {
    return PatchError{0, "the image is " + SizeText(image.size()) + ", larger than the limit of " +
                             SizeText(maxSize)};
  }
  Bytes out(image.begin(), image.end());
  auto onRecord = [&](const Record& r) -> std::optional<PatchError> {
    const std::size_t end = std::size_t{r.offset} + r.length;
    if (end > maxSize) {
      return PatchError{r.patchOffset, "the record writes past the size limit of " + SizeText(maxSize)};
    }
    if (end > out.size()) out.resize(end, 0);
    if (r.data != nullptr) {
      std::copy(r.data, r.data + r.length, out.begin() + r.offset);
    } else {
      std::fill(out.begin() + r.offset, out.begin() + static_cast<std::ptrdiff_t>(end), r.value);
    }
    return std::nullopt;
  };
  std::optional<std::uint32_t> truncateTo;
  if (auto error = Walk(patch, onRecord, truncateTo)) return *error;
  if (truncateTo) {
    if (*truncateTo > out.size()) {
      return PatchError{patch.size() - kTruncationSize,
                        "the truncation to " + SizeText(*truncateTo) +
                            " is longer than the patched image (" + SizeText(out.size()) + ")"};
    }
    out.resize(*truncateTo);
  }
  return out;
}

Outcome<Bytes> CreateIps(ByteSpan original, ByteSpan edited) {
  if (original.size() > kMaxImageSize || edited.size() > kMaxImageSize) {
    return PatchError{0, "an image is larger than the limit of " + SizeText(kMaxImageSize)};
  }
  const std::size_t n = edited.size();
  const std::size_t common = std::min(original.size(), n);
  // Every byte past the original's end is written, zeros included, so that
  // the result never depends on how a patcher fills a gap.
  auto changed = [&](std::size_t i) { return i >= common || original[i] != edited[i]; };

  for (std::size_t i = kIpsAddressLimit; i < n; ++i) {
    if (changed(i)) {
      return PatchError{i, "IPS cannot hold changes at or past 16 MiB: make a BPS patch"};
    }
  }
  if (n < original.size() && n >= kIpsAddressLimit) {
    return PatchError{n, "IPS cannot shorten an image to 16 MiB or more: make a BPS patch"};
  }

  Writer writer(edited);
  std::size_t i = 0;
  while (i < n) {
    while (i < n && !changed(i)) ++i;
    if (i == n) break;
    std::size_t begin = i;
    const std::size_t end = ChangedStretchEnd(changed, i, n, kJoinGap);
    if (begin == kIpsEofOffset) --begin;  // the byte before is written unchanged
    writer.region(begin, end);
    i = end;
  }
  if (n < original.size()) writer.truncate(n);
  return writer.finish();
}

}  // namespace trinket::patch
