// BPS: the header and the checksums, one walk over the actions that checks
// every bound before a byte is copied (shared by reading and applying), and
// the writer.
#include "patch/bps.h"

#include <algorithm>
#include <optional>

#include "patch/crc32.h"

namespace trinket::patch {

namespace {

// Turns a BPS patch into a checked summary or a patched image, and builds a new patch from two
// images. ReadBps and ApplyBps both parse the header first, then run the same Walk over the
// actions. They differ in the sink they pass: one notes counts and changed ranges, the other
// appends bytes to the target. Walk owns the output position and the two copy cursors, so a sink
// may rely on in-order calls. CreateBps goes the other way through Writer, whose numbers and
// cursor arithmetic must stay the mirror image of Reader and Walk.
constexpr char kMagic[] = "BPS1";
constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kFooterSize = 12;  // three CRC32s
// Nine bytes of a number already exceed 2^63; a tenth is never needed.
constexpr std::uint64_t kLargestShift = std::uint64_t{1} << 56;

// The caller guarantees that four bytes exist at `at`. Each byte is widened to unsigned before its
// shift, since a promoted int shifted by 24 could reach the sign bit.
std::uint32_t Le32(ByteSpan p, std::size_t at) {
  return std::uint32_t{p[at]} | (std::uint32_t{p[at + 1]} << 8) | (std::uint32_t{p[at + 2]} << 16) |
         (std::uint32_t{p[at + 3]} << 24);
}

// Reads variable-length numbers up to `end`, where the checksums begin.
struct Reader {
  ByteSpan patch;
  // Offset of the next unread byte; Walk also moves it itself, to step over the literal bytes of a
  // TargetRead.
  std::size_t pos;
  std::size_t end;

  // Seven bits per byte, lowest first, and the high bit marks the last byte. On failure `value` is
  // left alone and the error points at the number's first byte, not at where reading stopped.
  std::optional<PatchError> number(std::uint64_t& value, const std::string& what) {
    const std::size_t start = pos;
    std::uint64_t data = 0;
    std::uint64_t shift = 1;
    for (;;) {
      if (pos >= end) return PatchError{start, what + " is cut short"};
      const std::uint8_t x = patch[pos++];
      data += (x & 0x7F) * shift;
      if (x & 0x80) break;
      shift <<= 7;
      if (shift > kLargestShift) return PatchError{start, what + " is too large"};
      // Adding the new shift gives each length its own span of values, so no number has two
      // spellings. The bytes 2C 81 read as 44, then 44 + 128 = 172, then 172 + 1 * 128 = 300.
      data += shift;
    }
    value = data;
    return std::nullopt;
  }
};

// The offsets are positions in the patch. sourceSizeAt is kept after parsing so that ApplyBps can
// point at the stated size when the image has another one.
struct Header {
  std::uint64_t sourceSize = 0;
  std::uint64_t targetSize = 0;
  std::size_t sourceSizeAt = 0;
  std::size_t metadataBegin = 0;
  std::size_t metadataSize = 0;
  std::size_t actionsBegin = 0;
  std::size_t actionsEnd = 0;  // where the checksums begin
  std::uint32_t sourceCrc = 0;
  std::uint32_t targetCrc = 0;
  std::uint32_t patchCrc = 0;
};

// Establishes what Walk relies on: actionsBegin <= actionsEnd, and a target size within `maxSize`.
// The stated source size is not limited here.
Outcome<Header> ReadHeader(ByteSpan patch, std::size_t maxSize) {
  if (patch.size() < kMagicSize || !std::equal(kMagic, kMagic + kMagicSize, patch.begin())) {
    return PatchError{0, "not a BPS patch: it does not start with \"BPS1\""};
  }
  // This must come before the footer is located: with fewer than 12 bytes the subtraction below
  // would wrap.
  if (patch.size() < kBpsMinimumSize) {
    return PatchError{0, "too short for a BPS patch (" + SizeText(patch.size()) + ", at least " +
                             std::to_string(kBpsMinimumSize) + ")"};
  }
  Header h;
  h.actionsEnd = patch.size() - kFooterSize;
  h.sourceCrc = Le32(patch, h.actionsEnd);
  h.targetCrc = Le32(patch, h.actionsEnd + 4);
  h.patchCrc = Le32(patch, h.actionsEnd + 8);
  // The patch's checksum covers everything before its own four bytes, the other two checksums
  // included. Testing it before any number is parsed makes a corrupted patch report damage instead
  // of some odd size.
  const std::uint32_t actual = Crc32(patch.first(patch.size() - 4));
  if (actual != h.patchCrc) {
    return PatchError{patch.size() - 4, "the patch is damaged: it states CRC32 " + Crc32Text(h.patchCrc) +
                                            ", its bytes give " + Crc32Text(actual)};
  }
  Reader r{patch, kMagicSize, h.actionsEnd};
  h.sourceSizeAt = r.pos;
  if (auto e = r.number(h.sourceSize, "the source size")) return *e;
  const std::size_t targetSizeAt = r.pos;
  if (auto e = r.number(h.targetSize, "the target size")) return *e;
  if (h.targetSize > maxSize) {
    return PatchError{targetSizeAt, "the target size " + std::to_string(h.targetSize) +
                                        " is larger than the limit of " + SizeText(maxSize)};
  }
  const std::size_t metadataSizeAt = r.pos;
  std::uint64_t metadataSize = 0;
  if (auto e = r.number(metadataSize, "the metadata size")) return *e;
  // Compared with the bytes left rather than added to the position, as a huge stated size could
  // wrap the sum. Passing this also makes the narrowing cast below lossless.
  if (metadataSize > r.end - r.pos) {
    return PatchError{metadataSizeAt, "the metadata (" + SizeText(metadataSize) + ") runs past the end of the patch"};
  }
  h.metadataBegin = r.pos;
  h.metadataSize = static_cast<std::size_t>(metadataSize);
  h.actionsBegin = r.pos + h.metadataSize;
  return h;
}

// Walks every action from the header's actions to its checksums, handing
// each to `sink` only once its bounds are known to hold: writes stay inside
// the target, reads inside the source (of `sourceSize` bytes), and a
// TargetCopy reads only bytes already written.
template <typename Sink>
std::optional<PatchError> Walk(ByteSpan patch, const Header& h, std::uint64_t sourceSize, Sink& sink) {
  Reader r{patch, h.actionsBegin, h.actionsEnd};
  // Bytes of target made so far. It never exceeds h.targetSize, which keeps the subtraction in the
  // length check from wrapping.
  std::uint64_t output = 0;
  // The two copy cursors are independent and persist from action to action; SourceRead and
  // TargetRead leave both where they are.
  std::uint64_t sourceCursor = 0;
  std::uint64_t targetCursor = 0;
  while (r.pos < r.end) {
    const std::size_t at = r.pos;
    std::uint64_t data = 0;
    if (auto e = r.number(data, "an action")) return e;
    // The low two bits choose the action and the rest is the length less one. 29 gives 29 & 3 = 1,
    // a TargetRead, of (29 >> 2) + 1 = 8 bytes. A length is thus at least 1, and every action
    // advances the output.
    const auto action = static_cast<BpsAction>(data & 3);
    const std::uint64_t length = (data >> 2) + 1;
    const std::string name = BpsActionName(action);
    if (length > h.targetSize - output) {
      return PatchError{at, name + " of " + SizeText(length) + " at target offset " + HexText(output) +
                                " writes past the end of the target (" + SizeText(h.targetSize) + ")"};
    }
    switch (action) {
      case BpsAction::SourceRead:
        // SourceRead carries no offset: it reads the source at the output position, so it fails
        // once the output has passed the end of a shorter source.
        if (output + length > sourceSize) {
          return PatchError{at, name + " of " + SizeText(length) + " at offset " + HexText(output) +
                                    " reads past the end of the source (" + SizeText(sourceSize) + ")"};
        }
        sink.sourceRead(output, length);
        break;
      case BpsAction::TargetRead:
        if (length > r.end - r.pos) {
          return PatchError{at, name + " of " + SizeText(length) + " runs past the end of the actions"};
        }
        sink.targetRead(output, patch.data() + r.pos, length);
        // The literal bytes lie between the actions; without this step they would be parsed as
        // action numbers.
        r.pos += static_cast<std::size_t>(length);
        break;
      case BpsAction::SourceCopy:
      case BpsAction::TargetCopy: {
        const bool fromSource = action == BpsAction::SourceCopy;
        std::uint64_t move = 0;
        if (auto e = r.number(move, "the offset of " + name)) return e;
        std::uint64_t& cursor = fromSource ? sourceCursor : targetCursor;
        const std::uint64_t distance = move >> 1;
        // The low bit is the sign and the rest the distance: 6 moves 3 forward, 7 moves 3 back.
        if (move & 1) {
          if (distance > cursor) {
            return PatchError{at, name + " moves " + SizeText(distance) + " back from offset " +
                                      HexText(cursor) + ", before the start of the " +
                                      (fromSource ? "source" : "target")};
          }
          cursor -= distance;
        } else {
          cursor += distance;  // cannot wrap: both are below 2^63
        }
        if (fromSource) {
          // The first test keeps the subtraction in the second from wrapping when the cursor has
          // moved beyond the source.
          if (cursor > sourceSize || length > sourceSize - cursor) {
            return PatchError{at, name + " of " + SizeText(length) + " from offset " + HexText(cursor) +
                                      " reads past the end of the source (" + SizeText(sourceSize) + ")"};
          }
          sink.sourceCopy(output, cursor, length);
        } else {
          // Only the first byte read has to exist already. With 10 bytes written, a copy of 5 from
          // offset 9 is valid and repeats byte 9 five times, each byte read having just been
          // written.
          if (cursor >= output) {
            return PatchError{at, name + " from offset " + HexText(cursor) + " reads target bytes not written yet (" +
                                      SizeText(output) + " written)"};
          }
          sink.targetCopy(output, cursor, length);
        }
        // The next move of this cursor counts from the end of what was read here, not from its
        // start.
        cursor += length;
        break;
      }
    }
    output += length;
  }
  // Only a shortfall can get here, since an action that would overshoot was refused in the loop.
  if (output != h.targetSize) {
    return PatchError{h.actionsEnd, "the actions make " + SizeText(output) + ", the target is " +
                                        SizeText(h.targetSize)};
  }
  return std::nullopt;
}

// Counts the actions and notes where the target may differ from the source.
struct SummarySink {
  BpsSummary& summary;
  RangeList ranges;
  void note(BpsAction a) { ++summary.actionCounts[static_cast<std::size_t>(a)]; }
  void changed(std::uint64_t at, std::uint64_t length) { ranges.add(at, at + length); }
  void sourceRead(std::uint64_t, std::uint64_t) { note(BpsAction::SourceRead); }
  void targetRead(std::uint64_t at, const std::uint8_t*, std::uint64_t length) {
    note(BpsAction::TargetRead);
    changed(at, length);
  }
  // A copy from the same offset leaves the bytes in place, just as SourceRead does, and is not
  // listed as a change.
  void sourceCopy(std::uint64_t at, std::uint64_t from, std::uint64_t length) {
    note(BpsAction::SourceCopy);
    if (from != at) changed(at, length);
  }
  // Listed without comparing anything: no source is at hand, so the copied bytes may in fact equal
  // the source's.
  void targetCopy(std::uint64_t at, std::uint64_t, std::uint64_t length) {
    note(BpsAction::TargetCopy);
    changed(at, length);
  }
};

// Builds the target; the walk has checked every bound beforehand, and the
// output grows only as bytes are really written.
struct ApplySink {
  ByteSpan source;
  // Must be empty when the walk starts. Its size then equals the walk's output position, which is
  // why the sink can append and ignore the target offsets.
  Bytes& out;
  void sourceRead(std::uint64_t at, std::uint64_t length) { sourceCopy(at, at, length); }
  void targetRead(std::uint64_t, const std::uint8_t* data, std::uint64_t length) {
    out.insert(out.end(), data, data + length);
  }
  void sourceCopy(std::uint64_t, std::uint64_t from, std::uint64_t length) {
    const auto begin = source.begin() + static_cast<std::ptrdiff_t>(from);
    out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(length));
  }
  // Each byte is indexed afresh because growing `out` may move its storage, so pointers or
  // iterators into it could not be held across the loop.
  void targetCopy(std::uint64_t, std::uint64_t from, std::uint64_t length) {
    // May overlap what it writes (a run): byte by byte.
    for (std::uint64_t i = 0; i < length; ++i) out.push_back(out[static_cast<std::size_t>(from + i)]);
  }
};

// --- Writing ---------------------------------------------------------------

// Unchanged gaps this short go into the patch with the changes around them:
// reading them from the source would cost two action numbers.
constexpr std::size_t kJoinGap = 2;
// Runs of one byte this long are copied from the target itself.
constexpr std::size_t kShortestRun = 8;

// The inverse of Reader::number. 300 puts 2C and leaves 2, lowered to 1, which goes out as 81 with
// the end mark.
void PutNumber(Bytes& out, std::uint64_t value) {
  for (;;) {
    const auto low = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
    if (value == 0) {
      out.push_back(static_cast<std::uint8_t>(0x80 | low));
      return;
    }
    out.push_back(low);
    // Takes off the amount that the reader adds for each further byte.
    --value;
  }
}

void PutLe32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// `length` must be at least 1, as zero would wrap; unchanged and literal drop empty stretches for
// this reason.
void PutAction(Bytes& out, BpsAction action, std::uint64_t length) {
  PutNumber(out, ((length - 1) << 2) | static_cast<std::uint64_t>(action));
}

// Calls must cover the target from start to end without gaps or overlaps, since SourceRead and
// TargetRead record no target offset. SourceCopy is not used.
class Writer {
 public:
  Writer(ByteSpan target, Bytes& out) : target_(target), out_(out) {}

  void unchanged(std::size_t begin, std::size_t end) {
    if (end > begin) PutAction(out_, BpsAction::SourceRead, end - begin);
  }

  // The changes [begin, end): literal bytes, and runs copied from the byte
  // before them.
  void changed(std::size_t begin, std::size_t end) {
    // The first byte of the stretch not yet put into the patch; short runs simply stay in the
    // pending literal.
    std::size_t literalBegin = begin;
    for (std::size_t j = begin; j < end;) {
      std::size_t k = j + 1;
      while (k < end && target_[k] == target_[j]) ++k;
      if (k - j >= kShortestRun) {
        // The run's first byte goes out as a literal so that the copy has a written byte to
        // repeat. If bytes 104 to 119 are equal in a stretch from 100, the literal is 100 to 104
        // and the copy makes the other 15 from offset 104.
        literal(literalBegin, j + 1);
        PutAction(out_, BpsAction::TargetCopy, k - j - 1);
        // The copy reads from the run's first byte; the cursor then stands
        // after the bytes it read.
        const std::uint64_t from = j;
        // With the cursor at 0 and a run at 104 this puts 208, forward 104. A run of 16 then
        // leaves the cursor at 104 + 15 = 119, where Walk's will stand too.
        PutNumber(out_, from >= targetCursor_ ? (from - targetCursor_) << 1 : ((targetCursor_ - from) << 1) | 1);
        targetCursor_ = from + (k - j - 1);
        literalBegin = k;
      }
      j = k;
    }
    literal(literalBegin, end);
  }

 private:
  void literal(std::size_t begin, std::size_t end) {
    if (end <= begin) return;
    PutAction(out_, BpsAction::TargetRead, end - begin);
    out_.insert(out_.end(), target_.begin() + static_cast<std::ptrdiff_t>(begin),
                target_.begin() + static_cast<std::ptrdiff_t>(end));
  }

  ByteSpan target_;
  Bytes& out_;
  // Must follow Walk's target cursor exactly, starting from 0, or every later run would be copied
  // from the wrong place.
  std::uint64_t targetCursor_ = 0;
};

}  // namespace

const char* BpsActionName(BpsAction action) {
  switch (action) {
    case BpsAction::SourceRead: return "SourceRead";
    case BpsAction::TargetRead: return "TargetRead";
    case BpsAction::SourceCopy: return "SourceCopy";
    case BpsAction::TargetCopy: return "TargetCopy";
  }
  return "?";
}

Outcome<BpsSummary> ReadBps(ByteSpan patch, std::size_t maxSize, std::size_t maxRanges,
                            const RangeVisitor& visit) {
  const Outcome<Header> header = ReadHeader(patch, maxSize);
  if (!header) return header.error();
  const Header& h = header.value();
  BpsSummary summary;
  summary.sourceSize = h.sourceSize;
  summary.targetSize = h.targetSize;
  summary.metadata.assign(patch.begin() + static_cast<std::ptrdiff_t>(h.metadataBegin),
                          patch.begin() + static_cast<std::ptrdiff_t>(h.metadataBegin + h.metadataSize));
  summary.sourceCrc = h.sourceCrc;
  summary.targetCrc = h.targetCrc;
  summary.patchCrc = h.patchCrc;
  SummarySink sink{summary, RangeList(maxRanges, visit)};
  // Bounds are checked against the source size the patch states, so success here does not mean
  // that a given image fits.
  if (auto e = Walk(patch, h, h.sourceSize, sink)) return *e;
  summary.changedRanges = std::move(sink.ranges.kept());
  summary.changedRangeCount = sink.ranges.count();
  return summary;
}

Outcome<BpsApplied> ApplyBps(ByteSpan source, ByteSpan patch, const BpsApplyOptions& options) {
  if (source.size() > options.maxSize) {
    return PatchError{0, "the image is " + SizeText(source.size()) + ", larger than the limit of " +
                             SizeText(options.maxSize)};
  }
  const Outcome<Header> header = ReadHeader(patch, options.maxSize);
  if (!header) return header.error();
  const Header& h = header.value();
  BpsApplied result;

  const std::uint32_t sourceCrc = Crc32(source);
  // Size and CRC32 must both match. The test for an already patched image is made only after this
  // fails, so a patch that changes nothing still applies to its own source.
  if (source.size() != h.sourceSize || sourceCrc != h.sourceCrc) {
    // The image the patch makes, given again, is the likeliest mistake of all.
    const bool alreadyResult = source.size() == h.targetSize && sourceCrc == h.targetCrc;
    const std::string made = SizeText(h.sourceSize) + " with CRC32 " + Crc32Text(h.sourceCrc);
    const std::string image = SizeText(source.size()) + " with CRC32 " + Crc32Text(sourceCrc);
    const std::string text =
        alreadyResult ? "this image is already the patch's result: it is " + image +
                            ", what the patch makes from " + made
                      : "this patch is for another image: it was made for " + made + ", the image is " + image;
    if (!options.ignoreChecksums) {
      // Points at the stated size if that is what differs, otherwise at the stored source CRC32,
      // the first of the three checksums.
      const std::size_t at = source.size() != h.sourceSize ? h.sourceSizeAt : h.actionsEnd;
      return PatchError{at, text, true, alreadyResult};
    }
    result.overridden.push_back(text);
  }

  ApplySink sink{source, result.target};
  // Reads are bounded by the image really given, whatever size the patch
  // states for it.
  if (auto e = Walk(patch, h, source.size(), sink)) return *e;

  // The walk has already held the result to the stated target size, which leaves only its content
  // to check. Errors from the walk itself are not waived by ignoreChecksums.
  const std::uint32_t targetCrc = Crc32(result.target);
  if (targetCrc != h.targetCrc) {
    const std::string text = "the patched image has CRC32 " + Crc32Text(targetCrc) + ", the patch states " +
                             Crc32Text(h.targetCrc);
    if (!options.ignoreChecksums) return PatchError{h.actionsEnd + 4, text, true};
    result.overridden.push_back(text);
  }
  return result;
}

Outcome<Bytes> CreateBps(ByteSpan source, ByteSpan target) {
  if (source.size() > kMaxImageSize || target.size() > kMaxImageSize) {
    return PatchError{0, "an image is larger than the limit of " + SizeText(kMaxImageSize)};
  }
  Bytes out(kMagic, kMagic + kMagicSize);
  PutNumber(out, source.size());
  PutNumber(out, target.size());
  PutNumber(out, 0);  // no metadata

  const std::size_t n = target.size();
  const std::size_t common = std::min(source.size(), n);
  // Bytes past the source's end count as changed, which keeps both this comparison and the
  // SourceReads written below inside the source.
  auto changed = [&](std::size_t i) { return i >= common || source[i] != target[i]; };
  Writer writer(target, out);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t same = i;
    while (i < n && !changed(i)) ++i;
    writer.unchanged(same, i);
    if (i == n) break;
    const std::size_t begin = i;
    const std::size_t end = ChangedStretchEnd(changed, i, n, kJoinGap);
    writer.changed(begin, end);
    i = end;
  }
  PutLe32(out, Crc32(source));
  PutLe32(out, Crc32(target));
  // Computed before PutLe32 appends to `out`, so it covers the magic through the target's CRC32,
  // the same bytes ReadHeader checks.
  PutLe32(out, Crc32(out));
  return out;
}

}  // namespace trinket::patch
