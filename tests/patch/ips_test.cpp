// IPS: patches written out byte by byte apply to known results, every
// malformed patch is refused with its offset and reason, and the writer keeps
// the format's rules (runs, truncation, the "EOF" offset, 16 MiB).
#include "patch/ips.h"

#include <gtest/gtest.h>
#include <numeric>

#include "patch_bytes.h"

namespace trinket::patch {
namespace {

using test::Join;

// The iota value is a byte, so it wraps to 0 after 255. The small images made here have no
// repeated byte, which makes a misplaced write show.
Bytes Counting(std::size_t n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), std::uint8_t{0});
  return b;
}

// One row of the table below: applying patch to image must succeed and give expected, compared
// byte for byte.
struct HandMade {
  const char* name;
  Bytes image;
  Bytes patch;
  Bytes expected;
  // Prints the name in GoogleTest's messages; some rows hold images of over four million bytes.
  friend void PrintTo(const HandMade& h, std::ostream* os) { *os << h.name; }
};

class IpsHandMade : public ::testing::TestWithParam<HandMade> {};

TEST_P(IpsHandMade, AppliesToTheKnownResult) {
  const HandMade& c = GetParam();
  const Outcome<Bytes> out = ApplyIps(c.image, c.patch);
  // This has to stop the test, since the next line takes the value of the outcome.
  ASSERT_TRUE(out.ok()) << out.error().reason;
  EXPECT_EQ(out.value(), c.expected);
}

// Builds an expected result apart from the patch code. Changes apply in list order, and an offset
// past the end grows the copy with zeros, as a patch is expected to do.
Bytes Expect(Bytes image, std::initializer_list<std::pair<std::size_t, std::uint8_t>> changes) {
  for (auto [at, v] : changes) {
    if (at >= image.size()) image.resize(at + 1, 0);
    image[at] = v;
  }
  return image;
}

// Just below the offset that reads as "EOF".
const Bytes kBigImage = Bytes(0x454F50, 0x5A);

// A record is a three-byte offset, a two-byte size and the data, high bytes first. Size 0 marks a
// run: a two-byte length and one value follow, so 00 00 08, 00 00, 00 04, EE writes EE to offsets
// 8 to 11. Three bytes after the footer give the final size, so 00 00 0A keeps ten bytes. The last
// two rows write across 0x454F46 from a record that starts one byte earlier, which is allowed:
// only an offset field can be mistaken for the footer.
INSTANTIATE_TEST_SUITE_P(
    Patches, IpsHandMade,
    ::testing::Values(
        HandMade{"literal_and_rle", Counting(16),
                 Join({"PATCH", {0x00, 0x00, 0x02, 0x00, 0x03, 0xAA, 0xBB, 0xCC},
                       {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0xEE}, "EOF"}),
                 Expect(Counting(16), {{2, 0xAA}, {3, 0xBB}, {4, 0xCC}, {8, 0xEE}, {9, 0xEE}, {10, 0xEE}, {11, 0xEE}})},
        HandMade{"record_at_offset_zero", Counting(4), Join({"PATCH", {0x00, 0x00, 0x00, 0x00, 0x01, 0x99}, "EOF"}),
                 Expect(Counting(4), {{0, 0x99}})},
        HandMade{"growing_leaves_zeros_in_the_gap", Counting(4),
                 Join({"PATCH", {0x00, 0x00, 0x08, 0x00, 0x02, 0x11, 0x22}, "EOF"}),
                 Bytes{0, 1, 2, 3, 0, 0, 0, 0, 0x11, 0x22}},
        HandMade{"rle_grows_the_image", Counting(2), Join({"PATCH", {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x7F}, "EOF"}),
                 Bytes{0, 1, 0x7F, 0x7F, 0x7F}},
        HandMade{"truncation", Counting(16),
                 Join({"PATCH", {0x00, 0x00, 0x00, 0x00, 0x01, 0xFF}, "EOF", {0x00, 0x00, 0x0A}}),
                 Bytes{0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        HandMade{"truncation_to_the_same_size", Counting(3), Join({"PATCH", "EOF", {0x00, 0x00, 0x03}}), Counting(3)},
        HandMade{"later_records_win", Counting(4),
                 Join({"PATCH", {0x00, 0x00, 0x01, 0x00, 0x02, 0xA1, 0xA2}, {0x00, 0x00, 0x02, 0x00, 0x01, 0xB2}, "EOF"}),
                 Bytes{0, 0xA1, 0xB2, 3}},
        HandMade{"no_records", Counting(5), Join({"PATCH", "EOF"}), Counting(5)},
        HandMade{"record_just_before_the_eof_offset", kBigImage,
                 Join({"PATCH", {0x45, 0x4F, 0x45, 0x00, 0x02, 0xAB, 0xCD}, "EOF"}),
                 Expect(kBigImage, {{0x454F45, 0xAB}, {0x454F46, 0xCD}})},
        HandMade{"rle_just_before_the_eof_offset", kBigImage,
                 Join({"PATCH", {0x45, 0x4F, 0x45, 0x00, 0x00, 0x00, 0x03, 0x01}, "EOF"}),
                 Expect(kBigImage, {{0x454F45, 1}, {0x454F46, 1}, {0x454F47, 1}})}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
  const char* name;
  Bytes patch;
  // A position in the patch: the start of the faulty record or, for bytes after the footer, the
  // first of them.
  std::size_t offset;
  const char* reason;
  friend void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
};

class IpsRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(IpsRefusal, NamesTheOffsetAndTheReason) {
  const Refusal& c = GetParam();
  // The image has 16 bytes in all these rows, which matters only for the truncation to 17.
  const Outcome<Bytes> out = ApplyIps(Counting(16), c.patch);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().offset, c.offset);
  EXPECT_EQ(out.error().reason, c.reason);
  // IPS stores no checksums, so its refusals are never of the kind that an option could waive.
  EXPECT_FALSE(out.error().checksumMismatch);
  // Reading it alone finds the same fault, except a truncation beyond the
  // result, which needs the image.
  const Outcome<IpsSummary> read = ReadIps(c.patch);
  // The string_view makes this compare text; two char pointers would compare addresses.
  if (std::string_view(c.name) != "truncation_longer_than_the_result") {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().offset, c.offset);
  }
}

// The magic takes 5 bytes, so the first record starts at 5, a second one after a single data byte
// at 11, and a footer straight after the magic ends at 8. A cut record is reported at its start,
// not where the bytes run out. In the row where data runs into the footer, size 5 finds AA and the
// three footer letters, hence 4 of 5. In the row at 0x454F46, the six bytes left are 00 01 AA and
// the real footer.
INSTANTIATE_TEST_SUITE_P(
    Patches, IpsRefusal,
    ::testing::Values(
        Refusal{"empty", {}, 0, "not an IPS patch: it does not start with \"PATCH\""},
        Refusal{"other_magic", Join({"BPS1", "EOF"}), 0, "not an IPS patch: it does not start with \"PATCH\""},
        Refusal{"header_only", Join({"PATCH"}), 5, "the patch ends without the \"EOF\" footer"},
        Refusal{"no_footer_after_a_record", Join({"PATCH", {0x00, 0x00, 0x01, 0x00, 0x01, 0xAA}}), 11,
                "the patch ends without the \"EOF\" footer"},
        Refusal{"two_bytes_of_a_footer", Join({"PATCH", "EO"}), 5, "the patch ends without the \"EOF\" footer"},
        Refusal{"size_cut_short", Join({"PATCH", {0x00, 0x00, 0x01, 0x00}}), 5, "record cut short: its size is missing"},
        Refusal{"data_cut_short", Join({"PATCH", {0x00, 0x00, 0x01, 0x00, 0x03, 0xAA}}), 5,
                "record cut short: it holds 1 of its 3 bytes"},
        Refusal{"data_runs_into_the_footer", Join({"PATCH", {0x00, 0x00, 0x01, 0x00, 0x05, 0xAA}, "EOF"}), 5,
                "record cut short: it holds 4 of its 5 bytes"},
        Refusal{"rle_cut_short", Join({"PATCH", {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02}}), 5, "RLE record cut short"},
        Refusal{"rle_of_length_zero",
                Join({"PATCH", {0x00, 0x00, 0x01, 0x00, 0x01, 0xAA}, {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0xFF}, "EOF"}),
                11, "RLE record of length 0"},
        Refusal{"one_byte_after_the_footer", Join({"PATCH", "EOF", {0x00}}), 8, "1 unexpected byte after the \"EOF\" footer"},
        Refusal{"two_bytes_after_the_footer", Join({"PATCH", "EOF", {0x00, 0x10}}), 8,
                "2 unexpected bytes after the \"EOF\" footer"},
        Refusal{"four_bytes_after_the_footer", Join({"PATCH", "EOF", {0x00, 0x00, 0x10, 0x00}}), 8,
                "4 unexpected bytes after the \"EOF\" footer"},
        // A record at 0x454F46 reads as the footer; what follows is then junk.
        Refusal{"record_at_the_eof_offset", Join({"PATCH", {0x45, 0x4F, 0x46, 0x00, 0x01, 0xAA}, "EOF"}), 8,
                "6 unexpected bytes after the \"EOF\" footer"},
        Refusal{"truncation_longer_than_the_result", Join({"PATCH", "EOF", {0x00, 0x00, 0x11}}), 8,
                "the truncation to 17 bytes is longer than the patched image (16 bytes)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IpsLimits, ImagesAndResultsAboveTheLimitAreRefused) {
  const Bytes patch = Join({"PATCH", {0x00, 0x01, 0x00, 0x00, 0x01, 0x42}, "EOF"});  // writes offset 0x100
  // Writing offset 0x100 makes a result of 0x101 bytes, so this limit is just enough and the next
  // one is a byte short.
  EXPECT_TRUE(ApplyIps(Counting(16), patch, 0x101).ok());
  const Outcome<Bytes> big = ApplyIps(Counting(16), patch, 0x100);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().offset, 5u);
  // The image is measured too: this patch has no records and would change nothing, yet 17 bytes
  // exceed the limit.
  const Outcome<Bytes> image = ApplyIps(Counting(17), Join({"PATCH", "EOF"}), 16);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().reason, "the image is 17 bytes, larger than the limit of 16 bytes");
}

TEST(IpsRead, SummarisesRecordsRangesAndTruncation) {
  const Bytes patch = Join({"PATCH", {0x00, 0x00, 0x20, 0x00, 0x02, 1, 2}, {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 9},
                            {0x00, 0x00, 0x0B, 0x00, 0x02, 3, 4}, "EOF", {0x00, 0x00, 0x30}});
  const Outcome<IpsSummary> read = ReadIps(patch);
  ASSERT_TRUE(read.ok()) << read.error().reason;
  EXPECT_EQ(read.value().recordCount, 3u);
  EXPECT_EQ(read.value().runCount, 1u);
  // The highest end of a record, here that of the first one: 0x20 + 2. Neither the order of
  // records nor the truncation size affects it.
  EXPECT_EQ(read.value().writtenEnd, 0x22u);
  // Accepted although it lies past writtenEnd, because the image may be longer than what the patch
  // writes.
  EXPECT_EQ(read.value().truncateTo, 0x30u);
  // Out of order and overlapping: sorted and joined.
  const std::vector<ByteRange> want{{0x08, 0x0D}, {0x20, 0x22}};
  EXPECT_EQ(read.value().writtenRanges, want);
}

// --- The writer ---------------------------------------------------------------

Bytes MustCreate(const Bytes& a, const Bytes& b) {
  // ADD_FAILURE is used because the fatal ASSERT macros cannot be used in a function that returns
  // a value. The caller goes on with an empty patch, which lacks even the magic and so fails its
  // own checks.
  Outcome<Bytes> p = CreateIps(a, b);
  if (!p.ok()) ADD_FAILURE() << p.error().reason;
  return p.ok() ? p.value() : Bytes{};
}

TEST(IpsCreate, WritesChangesRunsAndTruncationAsExpected) {
  Bytes original = Counting(64);
  Bytes edited = original;
  edited[3] = 0xEE;                                        // one changed byte
  // The original bytes here are 20 to 39, none of them zero, so the whole stretch differs and
  // becomes one run. Offset and length are both 20, which is why 0x14 appears twice.
  std::fill(edited.begin() + 20, edited.begin() + 40, 0);  // a run of 20 zeros
  EXPECT_EQ(MustCreate(original, edited),
            Join({"PATCH", {0x00, 0x00, 0x03, 0x00, 0x01, 0xEE}, {0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x14, 0x00}, "EOF"}));

  // Shorter: the truncation extension after the footer.
  const Bytes shorter(original.begin(), original.begin() + 10);
  EXPECT_EQ(MustCreate(original, shorter), Join({"PATCH", "EOF", {0x00, 0x00, 0x0A}}));
  // Truncating to nothing still needs its three size bytes; a bare footer would leave the image at
  // full length.
  EXPECT_EQ(MustCreate(original, {}), Join({"PATCH", "EOF", {0x00, 0x00, 0x00}}));

  // Longer: every added byte is written, zeros included, so no patcher's way
  // of filling a gap matters.
  Bytes longer = original;
  longer.resize(70, 0);
  // Six zeros are kept as plain data at offset 0x40, while the 20 zeros above became a run: the
  // writer does not turn such a short stretch into one.
  EXPECT_EQ(MustCreate(original, longer), Join({"PATCH", {0x00, 0x00, 0x40, 0x00, 0x06, 0, 0, 0, 0, 0, 0}, "EOF"}));

  // Unchanged: the empty patch.
  EXPECT_EQ(MustCreate(original, original), Join({"PATCH", "EOF"}));
}

// Changes around 0x454F46, in every position a record could otherwise start
// there: a lone byte, the start of a run, the byte after a run, a record cut
// at the longest length.
TEST(IpsCreate, NoRecordStartsAtTheEofOffset) {
  // The image reaches 0x20000 bytes past the offset, so changes on both sides of it fit and no
  // growth or truncation is involved.
  const Bytes original(0x454F46 + 0x20000, 0x11);
  constexpr std::size_t kEof = kIpsEofOffset;
  // A stretch of changed bytes: a run of one byte, or all different.
  struct Stretch {
    std::size_t begin, end;
    bool run;
  };
  struct Case {
    const char* name;
    std::vector<Stretch> stretches;
  };
  // A record can come to start at the offset in two ways: a change or run begins there, or the
  // record before it ends there. A size field holds at most 0xFFFF, so a full-length record from
  // 0xFFFF bytes before the offset ends exactly on it, and the next would start there unless the
  // writer splits elsewhere.
  const Case cases[] = {
      {"lone_byte", {{kEof, kEof + 1, false}}},
      {"bytes_from_the_offset", {{kEof, kEof + 10, false}}},
      {"run_from_the_offset", {{kEof, kEof + 26, true}}},
      {"run_ending_at_the_offset", {{kEof - 22, kEof, true}}},
      {"bytes_then_run_from_the_offset", {{kEof - 6, kEof, false}, {kEof, kEof + 26, true}}},
      {"run_then_bytes_from_the_offset", {{kEof - 22, kEof, true}, {kEof, kEof + 10, false}}},
      {"longest_record_ends_at_the_offset", {{kEof - 0xFFFF, kEof + 10, false}}},
      {"longest_run_ends_at_the_offset", {{kEof - 0xFFFF, kEof + 10, true}}},
  };
  for (const Case& c : cases) {
    // Adds the case's name to failures inside the loop, which would otherwise look alike.
    SCOPED_TRACE(c.name);
    Bytes edited = original;
    for (const Stretch& s : c.stretches) {
      // 0x77 differs from the 0x11 of the original. In the other kind neighbouring bytes differ by
      // 7, so no run can form.
      for (std::size_t i = s.begin; i < s.end; ++i) edited[i] = s.run ? 0x77 : static_cast<std::uint8_t>(i * 7 + 1);
    }
    const Bytes patch = MustCreate(original, edited);
    // Walk the records ourselves: none may start at the offset.
    std::size_t pos = 5;
    // Stops at the first footer found where a record could start, just as a patcher reading the
    // patch would.
    while (pos + 3 <= patch.size() && !(patch[pos] == 'E' && patch[pos + 1] == 'O' && patch[pos + 2] == 'F')) {
      const std::uint32_t offset = (patch[pos] << 16) | (patch[pos + 1] << 8) | patch[pos + 2];
      EXPECT_NE(offset, kIpsEofOffset);
      const std::uint32_t size = (patch[pos + 3] << 8) | patch[pos + 4];
      // Five bytes of offset and size, then the data or, for size 0, two length bytes and the
      // value.
      pos += 5 + (size == 0 ? 3 : size);
    }
    // A record starting at the offset would spell the footer and end the loop early, so this check
    // is the one that catches it. The sizes are equal, so nothing may follow the real footer.
    EXPECT_EQ(pos + 3, patch.size());
    const Outcome<Bytes> applied = ApplyIps(original, patch);
    ASSERT_TRUE(applied.ok()) << applied.error().reason;
    EXPECT_TRUE(applied.value() == edited);
  }
}

TEST(IpsCreate, RefusesWhatTwentyFourBitOffsetsCannotHold) {
  const std::size_t kLimit = kIpsAddressLimit;
  // The 100 bytes past the limit leave room for a change that a three-byte offset cannot reach.
  const Bytes original(kLimit + 100, 0x33);

  Bytes changedPast = original;
  changedPast[kLimit + 5] = 0;
  const Outcome<Bytes> past = CreateIps(original, changedPast);
  ASSERT_FALSE(past.ok());
  // When writing, the offset is a position in the image, as there is no patch yet to point into.
  EXPECT_EQ(past.error().offset, kLimit + 5);
  EXPECT_EQ(past.error().reason, "IPS cannot hold changes at or past 16 MiB: make a BPS patch");

  // A change in the last reachable byte is fine; so is a long image changed
  // only below 16 MiB.
  Bytes changedBelow = original;
  // This is offset 0xFFFFFF, the largest that three bytes hold. The unchanged bytes above it need
  // no record, so the length of the image alone is no reason to refuse.
  changedBelow[kLimit - 1] = 0;
  const Bytes patch = MustCreate(original, changedBelow);
  const Outcome<Bytes> applied = ApplyIps(original, patch);
  ASSERT_TRUE(applied.ok());
  EXPECT_TRUE(applied.value() == changedBelow);

  // Shortening to 16 MiB or more cannot be written in three bytes.
  const Outcome<Bytes> shortened = CreateIps(original, Bytes(original.begin(), original.begin() + kLimit));
  ASSERT_FALSE(shortened.ok());
  // The offset is the new size, 0x1000000, which needs a fourth byte; one byte less, as in the
  // next line, still fits.
  EXPECT_EQ(shortened.error().offset, kLimit);
  EXPECT_TRUE(CreateIps(original, Bytes(original.begin(), original.begin() + kLimit - 1)).ok());

  // Growing to exactly 16 MiB writes up to the last reachable byte.
  const Bytes small(kLimit - 10, 0x33);
  EXPECT_TRUE(CreateIps(small, Bytes(kLimit, 0x33)).ok());
  // The extra byte would have to be written at offset 0x1000000 itself.
  EXPECT_FALSE(CreateIps(small, Bytes(kLimit + 1, 0x33)).ok());
}

TEST(IpsCreate, LongChangesAreSplitIntoRecordsThatFit) {
  const Bytes original(0x30000, 0);
  Bytes edited(0x30000);
  // Values run from 1 to 251, so no byte equals the original 0 and the whole image is one change.
  // Neighbours always differ, so no part of it can be stored as a run.
  for (std::size_t i = 0; i < edited.size(); ++i) edited[i] = static_cast<std::uint8_t>(i % 251 + 1);
  const Bytes patch = MustCreate(original, edited);
  const Outcome<IpsSummary> read = ReadIps(patch);
  ASSERT_TRUE(read.ok());
  // 0x30000 is 196608 and three full records hold 196605, which leaves 3 bytes for the fourth.
  EXPECT_EQ(read.value().recordCount, 4u);  // 3 x 0xFFFF and the rest
  const Outcome<Bytes> applied = ApplyIps(original, patch);
  ASSERT_TRUE(applied.ok());
  EXPECT_TRUE(applied.value() == edited);
}

}  // namespace
}  // namespace trinket::patch
