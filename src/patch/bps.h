// BPS patches: "BPS1", the source, target and metadata sizes as
// variable-length numbers, the metadata, the actions that build the target,
// and the CRC32s of the source, the target and the patch. Making one from
// two images, reading one, and applying one in memory with every bound and
// checksum checked.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "patch/patch_result.h"

namespace trinket::patch {

enum class BpsAction : std::uint8_t { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };
inline constexpr std::size_t kBpsActionKinds = 4;
const char* BpsActionName(BpsAction action);

// The smallest well-formed patch: magic, three one-byte numbers, three CRCs.
inline constexpr std::size_t kBpsMinimumSize = 19;

// What a patch holds, for a person to read.
struct BpsSummary {
  std::uint64_t sourceSize = 0;
  std::uint64_t targetSize = 0;
  Bytes metadata;
  std::uint32_t sourceCrc = 0;
  std::uint32_t targetCrc = 0;
  std::uint32_t patchCrc = 0;
  std::array<std::size_t, kBpsActionKinds> actionCounts{};
  // The target ranges not copied from the same offset of the source:
  // where the target may differ from it. The first `maxRanges` of them;
  // changedRangeCount counts all.
  std::vector<ByteRange> changedRanges;
  std::size_t changedRangeCount = 0;
};

// Reads and checks a whole patch without a source: the patch's checksum,
// the sizes (a target larger than `maxSize` is refused), and that every
// action stays inside the source and target sizes the patch states.
Outcome<BpsSummary> ReadBps(ByteSpan patch, std::size_t maxSize = kMaxImageSize,
                            std::size_t maxRanges = static_cast<std::size_t>(-1), const RangeVisitor& visit = {});

struct BpsApplyOptions {
  // Apply even when the source or the result does not have the size and
  // CRC32 the patch states. The patch's own checksum is always checked.
  bool ignoreChecksums = false;
  std::size_t maxSize = kMaxImageSize;
};

struct BpsApplied {
  Bytes target;
  // The checks that failed and were let through by ignoreChecksums.
  std::vector<std::string> overridden;
};

// `source` with `patch` applied. A source that is not the one the patch was
// made for is refused with an error whose `checksumMismatch` is set, as is a
// result whose CRC32 is not the one the patch states.
Outcome<BpsApplied> ApplyBps(ByteSpan source, ByteSpan patch, const BpsApplyOptions& options = {});

// A patch that turns `source` into `target`, the same bytes every time:
// unchanged stretches are read from the source, changes are carried in the
// patch, and runs of one byte are copied from the target itself.
Outcome<Bytes> CreateBps(ByteSpan source, ByteSpan target);

}  // namespace trinket::patch
