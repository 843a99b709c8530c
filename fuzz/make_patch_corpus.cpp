// make_patch_corpus <folder>: writes the seed corpus of fuzz_patch into
// <folder>/patch. Each seed is [flags][image size, 4 bytes LE][image][rest]
// (see patch_fuzzer.cpp): small images, so that runs stay fast, with IPS and
// BPS patches made between them (runs, truncations, growth, every BPS action),
// patches written by hand, and pairs of images that are not patches at all.
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "patch/bps.h"
#include "patch/ips.h"
#include "seed_folder.h"

namespace trinket::fuzz {
namespace {

using patch::Bytes;
namespace fs = std::filesystem;

constexpr std::uint8_t kFixChecksums = 2 | 4;
constexpr std::uint8_t kIgnoreChecksums = 1;

Bytes Seed(std::uint8_t flags, const Bytes& image, const Bytes& rest) {
  Bytes b{flags};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(image.size() >> (8 * i)));
  b.insert(b.end(), image.begin(), image.end());
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

Bytes Filler(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  std::uint32_t x = seed | 1;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::uint8_t>(x >> 24);
  }
  return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A pair as a round trip, and its IPS and BPS patches applied.
void AddPair(SeedFolder& seeds, const std::string& name, const Bytes& a, const Bytes& b) {
  seeds.add(name + "-pair", Seed(0, a, b));
  seeds.add(name + "-ips", Seed(0, a, patch::CreateIps(a, b).value()));
  seeds.add(name + "-bps", Seed(0, a, patch::CreateBps(a, b).value()));
  seeds.add(name + "-bps-fixed", Seed(kFixChecksums, a, patch::CreateBps(a, b).value()));
  seeds.add(name + "-bps-other-image", Seed(kIgnoreChecksums, b, patch::CreateBps(a, b).value()));
}

}  // namespace
}  // namespace trinket::fuzz

int main(int argc, char** argv) {
  using namespace trinket;
  using namespace trinket::fuzz;
  if (argc != 2) {
    std::cerr << "usage: make_patch_corpus <folder>\n";
    return 2;
  }
  try {
    SeedFolder seeds(fs::path(argv[1]) / "patch");
    const Bytes small = Filler(256, 7);

    Bytes edited = small;
    for (int i = 10; i < 40; ++i) edited[i] = 0;  // a run
    edited[100] ^= 0x55;
    AddPair(seeds, "small-edit", small, edited);
    Bytes grown = small;
    grown.resize(600, 0xFF);
    AddPair(seeds, "grown", small, grown);
    AddPair(seeds, "shrunk", small, Bytes(small.begin(), small.begin() + 100));
    AddPair(seeds, "emptied", small, {});
    AddPair(seeds, "from-empty", {}, small);
    AddPair(seeds, "other-filler", small, Filler(256, 8));

    // By hand: every BPS action, negative offsets and an overlapping copy;
    // IPS records of both kinds and a truncation.
    const Bytes everyAction = Join({Text("BPS1"), {0x8A, 0x90, 0x83}, Text("m=1"), {0x84, 0x89}, Text("xyz"),
                                    {0x8A, 0x8E, 0x86, 0x8D, 0x8B, 0x92, 0x8B, 0x95}, Bytes(12, 0)});
    seeds.add("bps-every-action", Seed(kFixChecksums, Text("0123456789"), everyAction));
    seeds.add("ips-by-hand",
              Seed(0, small,
                   Join({Text("PATCH"), {0, 0, 2, 0, 3, 0xAA, 0xBB, 0xCC}, {0, 1, 0, 0, 0, 0, 9, 0xEE}, Text("EOF"),
                         {0, 0, 0x80}})));
    seeds.add("ips-empty", Seed(0, small, Join({Text("PATCH"), Text("EOF")})));
    seeds.add("bps-smallest", Seed(kFixChecksums, {}, Join({Text("BPS1"), {0x80, 0x80, 0x80}, Bytes(12, 0)})));

    std::cout << seeds.count() << " patch seeds in " << argv[1] << "/patch\n";
  } catch (const std::exception& e) {
    std::cerr << "make_patch_corpus: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
