// The sample image: a complete game image of our own making, for trying the
// editor out without a game image and for seeding tests, benchmarks and
// fuzzing. Every map tile shows its own index in hexadecimal, the sprites are
// simple figures and numbered blocks, and the 64 levels are framed rooms with
// floors, stairs, pipes and doors. In an emulator it is a small program of
// its own (sample_program.s) that shows the level the game starts on.
#pragma once

#include <cstdint>
#include <vector>

namespace trinket::sample {

inline constexpr std::uint32_t kDefaultSeed = 0x7E1A5EED;

struct SampleOptions {
  // Varies the level maps, the placement of the objects, the items' fourth
  // bytes and the filler. The graphics, each level's orientation and tune and
  // the item types are the same for every seed.
  std::uint32_t seed = kDefaultSeed;
};

// The whole image, kImageSize bytes: always the same bytes for the same
// options.
std::vector<std::uint8_t> MakeSampleImage(const SampleOptions& options = {});

}  // namespace trinket::sample
