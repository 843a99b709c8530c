// BPS: patches written out byte by byte (checksums from an independent CRC32)
// apply to known results, every action and every number form included; each
// malformed or mismatched patch is refused with its offset and reason; the
// checks that may be overridden are the only ones that can be.
#include "patch/bps.h"

#include <gtest/gtest.h>

#include "patch/crc32.h"
#include "patch_bytes.h"

namespace trinket::patch {
namespace {

using test::Ascii;
using test::CloseBps;
using test::Join;

// The ten source bytes are all different, so a copy from a wrong offset yields visibly wrong text.
// The target is the pieces 01, xyz, 789, 45, 555 and xyz, one for each action below.
const Bytes kSource = Ascii("0123456789");
const Bytes kTarget = Ascii("01xyz78945555xyz");

// Every action: SourceRead 2; TargetRead "xyz"; SourceCopy 3 from +7 and 2
// from -6; TargetCopy 3 from +9, which overlaps what it writes (a run of
// '5'), and 3 from -10. Metadata "m=1" to skip. The CRC32s were computed
// apart from this program.
const Bytes kEveryAction =
    Join({"BPS1", {0x8A, 0x90, 0x83}, "m=1", {0x84, 0x89}, "xyz", {0x8A, 0x8E, 0x86, 0x8D, 0x8B, 0x92, 0x8B, 0x95},
          {0xC6, 0xC7, 0x84, 0xA6, 0xA3, 0x31, 0xA2, 0xAF, 0x72, 0x36, 0x4B, 0x94}});
// Fixed values rather than calls to Crc32, so that the tests also check Crc32 itself. The patch
// stores them low byte first: C6 C7 84 A6 is A684C7C6.
constexpr std::uint32_t kSourceCrc = 0xA684C7C6;
constexpr std::uint32_t kTargetCrc = 0xAFA231A3;

// Two-byte numbers: sizes of 200 (48 80) and one SourceRead of 200 (1C 85).
Bytes Counting(std::size_t n) {
  // Up to 256 bytes the values are all different, so a shifted or shortened read cannot pass
  // unnoticed.
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}
// In a number's second byte the digit counts 128 and a further 128 is added, so 48 80 is 72 + 128
// = 200. 1C 85 is 28 + 128 + 5 * 128 = 796: its low two bits, 0, choose SourceRead, and 796 / 4 +
// 1 is the length 200.
const Bytes kTwoByteNumbers =
    Join({"BPS1", {0x48, 0x80, 0x48, 0x80, 0x80, 0x1C, 0x85},
          {0x80, 0x61, 0x08, 0xED, 0x80, 0x61, 0x08, 0xED, 0x1F, 0x58, 0x5D, 0xA6}});

TEST(BpsHandMade, EveryActionAppliesToTheKnownResult) {
  // The fixtures and Crc32 are checked first, so that a failure further down points at the patch
  // code.
  EXPECT_EQ(Crc32(kSource), kSourceCrc);
  EXPECT_EQ(Crc32(kTarget), kTargetCrc);
  const Outcome<BpsApplied> out = ApplyBps(kSource, kEveryAction);
  ASSERT_TRUE(out.ok()) << out.error().reason;
  EXPECT_EQ(out.value().target, kTarget);
  EXPECT_TRUE(out.value().overridden.empty());

  const Outcome<BpsApplied> two = ApplyBps(Counting(200), kTwoByteNumbers);
  ASSERT_TRUE(two.ok()) << two.error().reason;
  EXPECT_EQ(two.value().target, Counting(200));
}

TEST(BpsHandMade, ReadingSummarisesWithoutTheSource) {
  const Outcome<BpsSummary> read = ReadBps(kEveryAction);
  ASSERT_TRUE(read.ok()) << read.error().reason;
  const BpsSummary& s = read.value();
  EXPECT_EQ(s.sourceSize, 10u);
  EXPECT_EQ(s.targetSize, 16u);
  EXPECT_EQ(s.metadata, Ascii("m=1"));
  EXPECT_EQ(s.sourceCrc, kSourceCrc);
  EXPECT_EQ(s.targetCrc, kTargetCrc);
  // The last four bytes of the patch, 72 36 4B 94, read low byte first.
  EXPECT_EQ(s.patchCrc, 0x944B3672u);
  // Counts are indexed by action number: SourceRead, TargetRead, SourceCopy, TargetCopy.
  EXPECT_EQ(s.actionCounts, (std::array<std::size_t, 4>{1, 1, 2, 2}));
  // Ranges are half-open. Only the leading SourceRead keeps bytes at their own offset, so the 14
  // bytes from 2 on count as changed and join into one range.
  EXPECT_EQ(s.changedRanges, (std::vector<ByteRange>{{2, 16}}));

  // A SourceCopy from the same offset changes nothing: "BPS1", sizes 4 and 4,
  // SourceRead 1, SourceCopy 2 from +1, TargetRead "q".
  const Bytes same = CloseBps(Join({"BPS1", {0x84, 0x84, 0x80, 0x80, 0x86, 0x82, 0x81}, "q"}), 0, 0);
  // The source and target checksums given here are both 0 and reading still succeeds, because
  // without the images there is nothing to compare them with. 82 is the offset number 2, which
  // means +1: the copy takes source bytes 1 and 2 to target offsets 1 and 2, so only the "q" at 3
  // is a change.
  const Outcome<BpsSummary> sameRead = ReadBps(same);
  ASSERT_TRUE(sameRead.ok()) << sameRead.error().reason;
  EXPECT_EQ(sameRead.value().changedRanges, (std::vector<ByteRange>{{3, 4}}));
}

struct Refusal {
  const char* name;
  Bytes source;
  Bytes patch;
  // A position in the patch, not in the image: the start of the number, action or checksum that
  // the refusal is about.
  std::size_t offset;
  std::string reason;  // the whole reason, or its start when it ends in "..."
  // Set for rows where the image or the result is not the one the patch states. A patch whose own
  // checksum fails leaves it false, and ignoreChecksums does not get such a patch through.
  bool checksumMismatch = false;
  // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
  // raw bytes of its fields.
  friend void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
};

class BpsRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(BpsRefusal, NamesTheOffsetAndTheReason) {
  const Refusal& c = GetParam();
  const Outcome<BpsApplied> out = ApplyBps(c.source, c.patch);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().offset, c.offset);
  const std::string_view reason = c.reason;
  // The rows ending in dots leave out a computed CRC32, so only the text before the dots is
  // compared. substr from 0 cannot throw, even when the actual reason is shorter.
  if (reason.ends_with("...")) {
    EXPECT_EQ(out.error().reason.substr(0, reason.size() - 3), reason.substr(0, reason.size() - 3));
  } else {
    EXPECT_EQ(out.error().reason, c.reason);
  }
  EXPECT_EQ(out.error().checksumMismatch, c.checksumMismatch);
}

// Takes the bytes by value, so the shared constant passed in stays as it is. The index must lie
// inside the buffer.
Bytes WithByte(Bytes b, std::size_t at, std::uint8_t v) {
  b[at] = v;
  return b;
}

// kEveryAction's body (without its checksums), with byte `at` set to `v`.
Bytes EveryActionWith(std::size_t at, std::uint8_t v, std::uint32_t targetCrc = kTargetCrc) {
  // The last 12 bytes are the three CRC32s. CloseBps adds them anew over the altered body; with
  // the old ones the patch would be refused as damaged before reaching the fault under test.
  Bytes body(kEveryAction.begin(), kEveryAction.end() - 12);
  return CloseBps(WithByte(body, at, v), kSourceCrc, targetCrc);
}

// The row with the two-byte source needs its true checksum, so that it passes the source check and
// fails at the read.
const std::uint32_t kTwoCrc = Crc32(Ascii("01"));

// One-byte numbers carry 0x80 plus the value. For an action the low two bits pick the kind and the
// rest is the length less one; for a copy offset the low bit is the sign. So 8A 90 is SourceCopy
// of 3 from +8, and 8 + 3 = 11 passes the 10-byte source. Offset 4 is the source size, 5 the
// target size, 6 the metadata size and, with no metadata, 7 the first action. The shortest patch
// is 4 + 3 + 12 = 19 bytes.
INSTANTIATE_TEST_SUITE_P(
    Patches, BpsRefusal,
    ::testing::Values(
        Refusal{"not_bps", kSource, Join({"PATCH", "EOF"}), 0, "not a BPS patch: it does not start with \"BPS1\""},
        Refusal{"too_short", kSource, Join({"BPS1", Bytes(14, 0x80)}), 0,
                "too short for a BPS patch (18 bytes, at least 19)"},
        Refusal{"damaged", kSource, WithByte(kEveryAction, 16, 0x8C), kEveryAction.size() - 4,
                "the patch is damaged: it states CRC32 944B3672, its bytes give ..."},
        Refusal{"source_of_another_size", Ascii("012345678"), kEveryAction, 4,
                "this patch is for another image: it was made for 10 bytes with CRC32 A684C7C6, the image is 9 "
                "bytes with CRC32 ...",
                true},
        Refusal{"source_of_another_crc", Ascii("0123456780"), kEveryAction, kEveryAction.size() - 12,
                "this patch is for another image: it was made for 10 bytes with CRC32 A684C7C6, the image is 10 "
                "bytes with CRC32 ...",
                true},
        Refusal{"already_the_result", kTarget, kEveryAction, 4,
                "this image is already the patch's result: it is 16 bytes with CRC32 " + Crc32Text(kTargetCrc) +
                    ", what the patch makes from 10 bytes with CRC32 A684C7C6",
                true},
        Refusal{"result_of_another_crc", kSource, EveryActionWith(0, 'B', 0x12345678), kEveryAction.size() - 8,
                "the patched image has CRC32 AFA231A3, the patch states 12345678", true},
        Refusal{"target_size_of_2_to_the_60", kSource,
                CloseBps(Join({"BPS1", {0x8A, 0x00, 0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x8E, 0x80, 0x84}}),
                         kSourceCrc, 0),
                5, "the target size 1152921504606846976 is larger than the limit of 67108864 bytes"},
        Refusal{"write_past_the_target", kSource, EveryActionWith(5, 0x8F), 21,
                "TargetCopy of 3 bytes at target offset 0xD writes past the end of the target (15 bytes)"},
        Refusal{"actions_short_of_the_target", kSource, EveryActionWith(5, 0x91), 23,
                "the actions make 16 bytes, the target is 17 bytes"},
        Refusal{"source_read_past_the_source", Ascii("01"), CloseBps(Join({"BPS1", {0x82, 0x83, 0x80, 0x88}}), kTwoCrc, 0),
                7, "SourceRead of 3 bytes at offset 0x0 reads past the end of the source (2 bytes)"},
        Refusal{"source_copy_before_the_start", kSource,
                CloseBps(Join({"BPS1", {0x8A, 0x81, 0x80, 0x82, 0x83}}), kSourceCrc, 0), 7,
                "SourceCopy moves 1 byte back from offset 0x0, before the start of the source"},
        Refusal{"source_copy_past_the_end", kSource,
                CloseBps(Join({"BPS1", {0x8A, 0x83, 0x80, 0x8A, 0x90}}), kSourceCrc, 0), 7,
                "SourceCopy of 3 bytes from offset 0x8 reads past the end of the source (10 bytes)"},
        Refusal{"target_copy_of_bytes_not_written", kSource,
                CloseBps(Join({"BPS1", {0x8A, 0x81, 0x80, 0x83, 0x80}}), kSourceCrc, 0), 7,
                "TargetCopy from offset 0x0 reads target bytes not written yet (0 bytes written)"},
        Refusal{"target_copy_before_the_start", kSource,
                CloseBps(Join({"BPS1", {0x8A, 0x82, 0x80, 0x81}, "q", {0x83, 0x83}}), kSourceCrc, 0), 9,
                "TargetCopy moves 1 byte back from offset 0x0, before the start of the target"},
        Refusal{"target_read_into_the_checksums", kSource,
                CloseBps(Join({"BPS1", {0x8A, 0x85, 0x80, 0x91}, "ab"}), kSourceCrc, 0), 7,
                "TargetRead of 5 bytes runs past the end of the actions"},
        Refusal{"action_cut_short", kSource, CloseBps(Join({"BPS1", {0x8A, 0x81, 0x80, 0x00}}), kSourceCrc, 0), 7,
                "an action is cut short"},
        Refusal{"action_too_large", kSource,
                CloseBps(Join({"BPS1", {0x8A, 0x81, 0x80}, Bytes(9, 0x00), {0x80}}), kSourceCrc, 0), 7,
                "an action is too large"},
        Refusal{"copy_offset_cut_short", kSource, CloseBps(Join({"BPS1", {0x8A, 0x81, 0x80, 0x82}}), kSourceCrc, 0),
                8, "the offset of SourceCopy is cut short"},
        Refusal{"metadata_past_the_end", kSource, CloseBps(Join({"BPS1", {0x8A, 0x80, 0x82}, "a"}), kSourceCrc, 0),
                6, "the metadata (2 bytes) runs past the end of the patch"},
        Refusal{"source_size_cut_short", kSource, CloseBps(Join({"BPS1", {0x00, 0x00, 0x00}}), kSourceCrc, 0), 4,
                "the source size is cut short"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BpsIgnoreChecksums, OverridesTheSourceAndResultChecksOnly) {
  BpsApplyOptions ignore;
  ignore.ignoreChecksums = true;

  // Another image of the same size: applied, both failed checks reported.
  const Outcome<BpsApplied> other = ApplyBps(Ascii("abcdefghij"), kEveryAction, ignore);
  ASSERT_TRUE(other.ok()) << other.error().reason;
  // The same actions over other bytes: "ab" read, "xyz" from the patch, "hij" from 7, "ef" from 4,
  // then three more "f" copied from target offset 9, and "xyz" again from 2.
  EXPECT_EQ(other.value().target, Ascii("abxyzhijeffffxyz"));
  // The failed checks are listed in the order they are made: the source before the result.
  ASSERT_EQ(other.value().overridden.size(), 2u);
  EXPECT_TRUE(other.value().overridden[0].starts_with("this patch is for another image"));
  EXPECT_TRUE(other.value().overridden[1].starts_with("the patched image has CRC32"));

  // The right image: nothing to override.
  const Outcome<BpsApplied> right = ApplyBps(kSource, kEveryAction, ignore);
  ASSERT_TRUE(right.ok());
  EXPECT_TRUE(right.value().overridden.empty());

  // The patch's own checksum and the bounds still hold.
  const Outcome<BpsApplied> damaged = ApplyBps(kSource, WithByte(kEveryAction, 16, 0x8C), ignore);
  // A changed patch byte could alter the actions themselves, so this check stays in force with the
  // option set.
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().offset, kEveryAction.size() - 4);
  const Outcome<BpsApplied> shorter = ApplyBps(Ascii("012345678"), kEveryAction, ignore);
  ASSERT_FALSE(shorter.ok());
  // The wrong size is waived, but the first SourceCopy needs source bytes 7 to 9 and a 9-byte
  // image ends at 8. The bounds check has to stop it.
  EXPECT_EQ(shorter.error().reason, "SourceCopy of 3 bytes from offset 0x7 reads past the end of the source (9 bytes)");
}

TEST(BpsLimits, TheTargetSizeIsCheckedAgainstTheLimitBeforeAnything) {
  BpsApplyOptions small;
  // One less than the 16-byte target. The refusal names offset 5, where the target size stands
  // after the one-byte source size.
  small.maxSize = 15;
  const Outcome<BpsApplied> out = ApplyBps(kSource, kEveryAction, small);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().offset, 5u);
  // The limit is inclusive: a target of exactly maxSize is allowed.
  small.maxSize = 16;
  EXPECT_TRUE(ApplyBps(kSource, kEveryAction, small).ok());
  // Now the image (10 bytes) and the target (16) are both over the limit, and the image is the one
  // reported.
  small.maxSize = 9;
  const Outcome<BpsApplied> image = ApplyBps(kSource, kEveryAction, small);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().reason, "the image is 10 bytes, larger than the limit of 9 bytes");
}

TEST(BpsCreate, WritesSourceReadsTargetReadsAndRunsAsExpected) {
  const Bytes source = Ascii("0123456789");
  const Bytes target = Ascii("01AB456789zzzzzzzzzz");
  const Outcome<Bytes> made = CreateBps(source, target);
  ASSERT_TRUE(made.ok());
  // Sizes 10 and 20, no metadata; SourceRead 2; TargetRead "AB"; SourceRead
  // 6; TargetRead "z"; TargetCopy 9 from +10, the run's first byte.
  const Bytes body = Join({"BPS1", {0x8A, 0x94, 0x80, 0x84, 0x85}, "AB", {0x94, 0x81}, "z", {0xA3, 0x94}});
  // Comparing the bytes pins down the writer's choice of actions, which a round trip alone would
  // not, as many patches give the same target. A3 is 35: low bits 3 for TargetCopy, length 35 / 4
  // + 1 = 9. 94 is 20, so the offset is +10, and the copy reads bytes it has itself just written.
  EXPECT_EQ(made.value(), CloseBps(body, Crc32(source), Crc32(target)));
  const Outcome<BpsApplied> applied = ApplyBps(source, made.value());
  ASSERT_TRUE(applied.ok());
  EXPECT_EQ(applied.value().target, target);

  // Unchanged: header, one SourceRead, checksums. Empty to empty: no action.
  const Outcome<Bytes> same = CreateBps(source, source);
  ASSERT_TRUE(same.ok());
  // A4 is 36: low bits 0 for SourceRead, length 36 / 4 + 1 = 10, the whole source.
  EXPECT_EQ(same.value(), CloseBps(Join({"BPS1", {0x8A, 0x8A, 0x80, 0xA4}}), Crc32(source), Crc32(source)));
  const Outcome<Bytes> empty = CreateBps({}, {});
  ASSERT_TRUE(empty.ok());
  // What remains is the magic, three one-byte numbers and the checksums, 19 bytes.
  EXPECT_EQ(empty.value().size(), kBpsMinimumSize);
  EXPECT_TRUE(ApplyBps({}, empty.value()).ok());
}

TEST(BpsCreate, RunsCopiedFromTheTargetKeepTheirCursorAcrossRuns) {
  // Several runs in a row, each copied relative to where the last copy left
  // its cursor, with changed bytes between them.
  const Bytes source(300, 0x10);
  // The target gets four runs: 40 of AA, 39 of BB, 30 of 00 and 100 of CC past the source's end. A
  // copy of the first run that starts at its first byte, 20, and takes 39 bytes leaves the cursor
  // at 59, so the run at 61 needs the offset +2, not +61.
  Bytes target = source;
  for (std::size_t i = 20; i < 60; ++i) target[i] = 0xAA;
  target[60] = 0x01;
  for (std::size_t i = 61; i < 100; ++i) target[i] = 0xBB;
  for (std::size_t i = 200; i < 230; ++i) target[i] = 0x00;
  target.resize(400, 0xCC);
  const Outcome<Bytes> made = CreateBps(source, target);
  ASSERT_TRUE(made.ok());
  const Outcome<BpsSummary> read = ReadBps(made.value());
  ASSERT_TRUE(read.ok()) << read.error().reason;
  // One TargetCopy for each run. The round trip below then fails if an offset was not taken from
  // the cursor the last copy left.
  EXPECT_EQ(read.value().actionCounts[static_cast<std::size_t>(BpsAction::TargetCopy)], 4u);
  const Outcome<BpsApplied> applied = ApplyBps(source, made.value());
  ASSERT_TRUE(applied.ok()) << applied.error().reason;
  EXPECT_EQ(applied.value().target, target);
}

}  // namespace
}  // namespace trinket::patch
