// Made, then applied: both formats give back the edited image exactly, the
// same patch every time, for images saved by the editor's own code, images
// grown and shrunk, and seeded random edits of every shape.
#include <gtest/gtest.h>
#include <functional>
#include <random>

#include "patch/bps.h"
#include "patch/crc32.h"
#include "patch/ips.h"
#include "rom/level_records.h"
#include "sample_image.h"
#include "support/test_image.h"

namespace trinket::patch {
namespace {

void ExpectRoundTrip(const Bytes& original, const Bytes& edited) {
  const Outcome<Bytes> ips = CreateIps(original, edited);
  ASSERT_TRUE(ips.ok()) << ips.error().reason;
  const Outcome<Bytes> ipsApplied = ApplyIps(original, ips.value());
  ASSERT_TRUE(ipsApplied.ok()) << ipsApplied.error().reason;
  EXPECT_TRUE(ipsApplied.value() == edited) << "IPS";
  EXPECT_TRUE(CreateIps(original, edited).value() == ips.value()) << "IPS is not deterministic";

  const Outcome<Bytes> bps = CreateBps(original, edited);
  ASSERT_TRUE(bps.ok()) << bps.error().reason;
  const Outcome<BpsApplied> bpsApplied = ApplyBps(original, bps.value());
  ASSERT_TRUE(bpsApplied.ok()) << bpsApplied.error().reason;
  EXPECT_TRUE(bpsApplied.value().target == edited) << "BPS";
  EXPECT_TRUE(CreateBps(original, edited).value() == bps.value()) << "BPS is not deterministic";
  const Outcome<BpsSummary> read = ReadBps(bps.value());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().sourceCrc, Crc32(original));
  EXPECT_EQ(read.value().targetCrc, Crc32(edited));
  EXPECT_TRUE(read.value().metadata.empty());

  // Patches stay small next to what they change: at most the changed span
  // plus a little bookkeeping, never a copy of the whole image.
  std::size_t first = 0;
  std::size_t last = 0;
  bool any = false;
  for (std::size_t i = 0; i < edited.size(); ++i) {
    if (i >= original.size() || original[i] != edited[i]) {
      if (!any) first = i;
      last = i;
      any = true;
    }
  }
  const std::size_t span = any ? last - first + 1 : 0;
  EXPECT_LE(bps.value().size(), span + span / 8 + 64);
  EXPECT_LE(ips.value().size(), span + span / 8 + 64);
}

// --- Saves by the editor's own code ---------------------------------------

Bytes SaveInto(const Bytes& image, const std::function<void(RomImage&)>& edit) {
  test::TempFile file(image);
  RomImage rom;
  EXPECT_TRUE(rom.OpenRomImage(file.path()).ok());
  edit(rom);
  rom.CloseRomImage();
  return file.read();
}

TEST(RoundTrip, EditorSaves) {
  const Bytes sample = sample::MakeSampleImage();
  // A level repainted, an object moved, another item type, the other
  // orientation and tune, saved into its own slot.
  const Bytes repainted = SaveInto(sample, [](RomImage& rom) {
    LevelTileBuffer tiles{};
    LevelObjectBuffer objects{};
    ASSERT_TRUE(LoadLevel(rom, 5, tiles, objects));
    for (int i = 40; i < 90; ++i) tiles[i] = 0x3D;
    tiles[479] = 0;
    objects[2] = 7;
    objects[3] = 9;
    objects[36] = 3;
    ASSERT_TRUE(SaveLevel(rom, 5, 1, 2, tiles, objects));
  });
  // A level copied into every tenth slot, and the starting level changed.
  const Bytes copied = SaveInto(sample, [](RomImage& rom) {
    LevelTileBuffer tiles{};
    LevelObjectBuffer objects{};
    ASSERT_TRUE(LoadLevel(rom, 3, tiles, objects));
    for (int level = 0; level < kLevelCount; level += 10) {
      ASSERT_TRUE(SaveLevel(rom, level, std::nullopt, std::nullopt, tiles, objects));
    }
    ASSERT_TRUE(rom.WriteRomByte(kStartLevelOffset, 12));
  });
  // Saving a level unchanged changes nothing: the empty patch.
  const Bytes unchanged = SaveInto(sample, [](RomImage& rom) {
    LevelTileBuffer tiles{};
    LevelObjectBuffer objects{};
    ASSERT_TRUE(LoadLevel(rom, 63, tiles, objects));
    ASSERT_TRUE(SaveLevel(rom, 63, std::nullopt, std::nullopt, tiles, objects));
  });
  ASSERT_NE(repainted, sample);
  ASSERT_NE(copied, sample);
  EXPECT_EQ(unchanged, sample);
  for (const Bytes* edited : {&repainted, &copied, &unchanged}) {
    ExpectRoundTrip(sample, *edited);
    ExpectRoundTrip(*edited, sample);  // and back
  }
  EXPECT_EQ(CreateIps(sample, unchanged).value().size(), 8u);  // "PATCH" "EOF"
}

// --- Growing and shrinking ---------------------------------------------------

TEST(RoundTrip, GrowingAndShrinking) {
  const Bytes sample = sample::MakeSampleImage();
  const Bytes other = sample::MakeSampleImage({2});
  struct Case {
    const char* name;
    Bytes edited;
  };
  auto resized = [&](std::size_t n, std::uint8_t fill) {
    Bytes b = sample;
    b.resize(n, fill);
    return b;
  };
  Bytes grownAndEdited = resized(kImageSize + 5000, 0x00);
  for (std::size_t i = 100; i < 200; ++i) grownAndEdited[i] ^= 0x5A;
  Bytes shrunkAndEdited = resized(kImageSize - 300, 0);
  shrunkAndEdited[0x20] = 0xFF;
  const Case cases[] = {
      {"grown_with_zeros", resized(kImageSize + 70000, 0x00)},
      {"grown_with_ones", resized(kImageSize + 1, 0xFF)},
      {"grown_with_filler", test::ImageBuilder(kImageSize + 4096, 9).bytes()},
      {"grown_and_edited", grownAndEdited},
      {"shrunk", resized(40000, 0)},
      {"shrunk_by_one", resized(kImageSize - 1, 0)},
      {"shrunk_and_edited", shrunkAndEdited},
      {"emptied", {}},
      {"one_byte", resized(1, 0)},
      {"another_image", other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip(sample, c.edited);
    ExpectRoundTrip(c.edited, sample);
  }
  ExpectRoundTrip({}, {});
}

// --- Seeded random edits -----------------------------------------------------

// Edits of every shape: single bytes, stretches of new bytes, runs of one
// byte (short and long), copies of other parts, and a size change.
Bytes RandomEdit(const Bytes& original, std::mt19937& rng) {
  Bytes b = original;
  auto pick = [&](std::size_t lo, std::size_t hi) { return std::uniform_int_distribution<std::size_t>(lo, hi)(rng); };
  const std::size_t edits = pick(0, 40);
  for (std::size_t e = 0; e < edits && !b.empty(); ++e) {
    const std::size_t at = pick(0, b.size() - 1);
    const std::size_t len = std::min(b.size() - at, pick(1, pick(0, 3) == 0 ? 3000 : 40));
    switch (pick(0, 3)) {
      case 0: b[at] ^= static_cast<std::uint8_t>(pick(1, 255)); break;
      case 1:
        for (std::size_t i = 0; i < len; ++i) b[at + i] = static_cast<std::uint8_t>(pick(0, 255));
        break;
      case 2: std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), len, static_cast<std::uint8_t>(pick(0, 255))); break;
      case 3: {
        const std::size_t from = pick(0, b.size() - len);
        std::copy_n(original.begin() + static_cast<std::ptrdiff_t>(std::min(from, original.size() - len)), len,
                    b.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      }
    }
  }
  switch (pick(0, 4)) {
    case 0: b.resize(pick(0, b.size())); break;
    case 1: b.resize(b.size() + pick(1, 20000), static_cast<std::uint8_t>(pick(0, 1) * 0xFF)); break;
    default: break;
  }
  return b;
}

TEST(RoundTrip, SeededRandomEdits) {
  const Bytes sample = sample::MakeSampleImage();
  for (std::uint32_t seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Small images too, where every edge is near.
    const Bytes original = seed % 4 == 0 ? test::ImageBuilder(seed % 97, seed).bytes() : sample;
    ExpectRoundTrip(original, RandomEdit(original, rng));
  }
}

// Around the offset that IPS reads as "EOF", in an image large enough to
// reach it.
TEST(RoundTrip, EditsAroundTheIpsFooterOffset) {
  const Bytes original = test::ImageBuilder(kIpsEofOffset + 0x10000, 5).bytes();
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Bytes edited = original;
    const std::size_t from = kIpsEofOffset - std::uniform_int_distribution<std::size_t>(0, 12)(rng);
    const std::size_t to = kIpsEofOffset + std::uniform_int_distribution<std::size_t>(1, 40)(rng);
    const bool run = seed % 2 == 0;
    for (std::size_t i = from; i < to; ++i) edited[i] = run ? 0xEE : static_cast<std::uint8_t>(~edited[i]);
    ExpectRoundTrip(original, edited);
  }
}

}  // namespace
}  // namespace trinket::patch
