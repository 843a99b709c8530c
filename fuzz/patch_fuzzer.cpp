// Fuzz target: arbitrary patches applied to arbitrary images, and patches
// made between arbitrary pairs, through the in-memory API of the patch
// formats. An input is
//
//   [flags][image size, 4 bytes little-endian][image][rest]
//
// where the image size is cut to what the input holds. The rest is applied
// as an IPS and as a BPS patch to the image, and is also taken as an edited
// image to make both kinds of patch from. Flags: bit 0 applies BPS with its
// checks overridden; bit 1 writes the correct patch CRC32 over the last four
// bytes and bit 2 the image's CRC32 as the source CRC32 (so mutations reach
// the actions behind the checksums).
//
// Checked, besides what the sanitizers catch:
// - a refused patch yields no output (the outcome holds an error and nothing
//   else), names an offset inside the patch, and reading the patch alone
//   refuses it no later than applying does, and accepts it only if what
//   failed needs the image;
// - an accepted IPS patch changes only the ranges its records write: the
//   result is as long as the image, the furthest record or the truncation
//   say, and every other byte is the image's (zero where the image ends);
// - an accepted BPS patch gives the target size it states and, unless the
//   checks were overridden, the target CRC32 it states, from an image of the
//   size and CRC32 it states; with the checks overridden, reading and
//   applying disagree only on reads past the end of the source;
// - a patch made from (A, B) applies to A and gives B, in both formats.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "patch/bps.h"
#include "patch/crc32.h"
#include "patch/ips.h"

namespace trinket::fuzz {
namespace {

using patch::Bytes;
using patch::ByteSpan;

// Results are bounded far below the tool's limit so that a run stays fast;
// the bounds logic is the same.
constexpr std::size_t kFuzzMaxSize = std::size_t{1} << 20;

[[noreturn]] void Fail(const char* what, unsigned long long a = 0, unsigned long long b = 0) {
  std::fprintf(stderr, "patch_fuzzer: %s (%llu, %llu)\n", what, a, b);
  std::abort();
}

void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void CheckIps(ByteSpan image, ByteSpan p) {
  const patch::Outcome<Bytes> applied = patch::ApplyIps(image, p, kFuzzMaxSize);
  const patch::Outcome<patch::IpsSummary> read = patch::ReadIps(p);
  if (!applied.ok()) {
    if (applied.error().offset > p.size()) Fail("IPS error offset outside the patch", applied.error().offset, p.size());
    // Reading alone finds the same fault, unless applying stopped earlier at
    // what only it can know: the size limit, or a truncation beyond the
    // result.
    if (!read.ok() && read.error().offset < applied.error().offset) {
      Fail("IPS apply went past the fault reading finds", read.error().offset, applied.error().offset);
    }
    if (read.ok()) {
      const patch::IpsSummary& s = read.value();
      const bool truncationTooLong =
          s.truncateTo && *s.truncateTo > std::max<std::uint64_t>(image.size(), s.writtenEnd);
      if (s.writtenEnd <= kFuzzMaxSize && !truncationTooLong) Fail("IPS apply refused a patch read accepts");
    }
    return;
  }
  if (!read.ok()) Fail("IPS read refused a patch apply accepts", read.error().offset);
  const patch::IpsSummary& s = read.value();
  const Bytes& out = applied.value();
  const std::uint64_t grown = std::max<std::uint64_t>(image.size(), s.writtenEnd);
  const std::uint64_t size = s.truncateTo ? *s.truncateTo : grown;
  if (out.size() != size) Fail("IPS result size", out.size(), size);
  std::size_t r = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    while (r < s.writtenRanges.size() && s.writtenRanges[r].end <= i) ++r;
    if (r < s.writtenRanges.size() && s.writtenRanges[r].begin <= i) continue;
    const std::uint8_t want = i < image.size() ? image[i] : 0;
    if (out[i] != want) Fail("IPS changed a byte no record writes", i);
  }
}

void CheckBps(ByteSpan image, ByteSpan p, bool ignore) {
  patch::BpsApplyOptions options;
  options.ignoreChecksums = ignore;
  options.maxSize = kFuzzMaxSize;
  const patch::Outcome<patch::BpsApplied> applied = patch::ApplyBps(image, p, options);
  const patch::Outcome<patch::BpsSummary> read = patch::ReadBps(p, kFuzzMaxSize);
  if (!applied.ok()) {
    if (applied.error().offset > p.size()) Fail("BPS error offset outside the patch", applied.error().offset, p.size());
    if (read.ok() && read.value().sourceSize == image.size() && ignore) {
      Fail("BPS apply refused, with checks overridden, a patch read accepts", applied.error().offset);
    }
    if (applied.error().checksumMismatch && ignore) Fail("BPS refused a checksum it was told to override");
    return;
  }
  if (!read.ok()) {
    // Reading bounds the reads by the source size the patch states, applying
    // by the image given: they differ only when the checks are overridden,
    // and then only on reads from the source.
    if (!ignore || read.error().reason.find("past the end of the source") == std::string::npos) {
      Fail("BPS read refused a patch apply accepts", read.error().offset);
    }
    return;
  }
  const patch::BpsSummary& s = read.value();
  const patch::BpsApplied& a = applied.value();
  if (a.target.size() != s.targetSize) Fail("BPS result size", a.target.size(), s.targetSize);
  if (!ignore) {
    if (!a.overridden.empty()) Fail("BPS overrode a check it was not told to");
    if (patch::Crc32(a.target) != s.targetCrc) Fail("BPS result CRC32");
    if (image.size() != s.sourceSize || patch::Crc32(image) != s.sourceCrc) Fail("BPS accepted another image");
  }
}

void CheckRoundTrip(ByteSpan original, ByteSpan edited) {
  const Bytes want(edited.begin(), edited.end());
  const patch::Outcome<Bytes> ips = patch::CreateIps(original, edited);
  if (!ips.ok()) Fail("IPS refused to make a patch", ips.error().offset);
  const patch::Outcome<Bytes> ipsApplied = patch::ApplyIps(original, ips.value());
  if (!ipsApplied.ok()) Fail("IPS refused its own patch", ipsApplied.error().offset);
  if (ipsApplied.value() != want) Fail("IPS round trip");

  const patch::Outcome<Bytes> bps = patch::CreateBps(original, edited);
  if (!bps.ok()) Fail("BPS refused to make a patch", bps.error().offset);
  const patch::Outcome<patch::BpsApplied> bpsApplied = patch::ApplyBps(original, bps.value());
  if (!bpsApplied.ok()) Fail("BPS refused its own patch", bpsApplied.error().offset);
  if (bpsApplied.value().target != want) Fail("BPS round trip");
}

}  // namespace
}  // namespace trinket::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trinket::fuzz;
  if (size < 5) return 0;
  const std::uint8_t flags = data[0];
  std::size_t imageSize = static_cast<std::size_t>(data[1]) | (static_cast<std::size_t>(data[2]) << 8) |
                          (static_cast<std::size_t>(data[3]) << 16) | (static_cast<std::size_t>(data[4]) << 24);
  const std::uint8_t* body = data + 5;
  const std::size_t bodySize = size - 5;
  if (imageSize > bodySize) imageSize = bodySize;
  const ByteSpan image(body, imageSize);
  Bytes rest(body + imageSize, body + bodySize);

  CheckRoundTrip(image, rest);

  if (rest.size() >= trinket::patch::kBpsMinimumSize) {
    if (flags & 4) PutLe32(rest, rest.size() - 12, trinket::patch::Crc32(image));
    if (flags & 2) PutLe32(rest, rest.size() - 4, trinket::patch::Crc32(ByteSpan(rest).first(rest.size() - 4)));
  }
  CheckIps(image, rest);
  CheckBps(image, rest, (flags & 1) != 0);
  return 0;
}
