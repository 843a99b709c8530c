// Reading the three art tables and planning their write-back.
#include "graphics/game_graphics.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "rom/number_text.h"

namespace trinket {

namespace {

// Loads the patterns, metatiles and sprite records from the image, and turns an edited copy of
// them into single-byte writes. PlanGraphicsWrites flattens both the current tables and the edit
// into claims, one per byte and keyed by image offset, so that overlapping tables can be compared
// byte by byte. It only computes a plan; WriteGraphicsBytes then applies the plan's writes and
// syncs. The plan relies on `current` matching the image, since the old values come from there and
// not from a fresh read.
constexpr RomOffset kPatternDataEnd = SheetPatternOffset(kSheetPatternCount);
constexpr RomOffset kMetatileTableEnd = MetatileOffset(kMetatileCount);

// The bytes one table stands for, and what each belongs to.
struct Claim {
  std::uint8_t value;
  int part;   // 0 patterns, 1 metatiles, 2 sprites
  int index;  // pattern, map tile or record
  int byte;   // within it
};
using Claims = std::vector<std::pair<RomOffset, Claim>>;

std::string Describe(const Claim& c) {
  switch (c.part) {
    case 0: return "byte " + std::to_string(c.byte) + " of " + SheetPatternName(c.index);
    case 1: return "byte " + std::to_string(c.byte) + " of map tile " + HexByte(static_cast<unsigned>(c.index));
    default: return "byte " + std::to_string(c.byte) + " of sprite record " + std::to_string(c.index);
  }
}

void ClaimPatterns(const PatternSheet& sheet, Claims& out) {
  for (int n = 0; n < kSheetPatternCount; ++n) {
    for (int b = 0; b < kPatternBytes; ++b) {
      out.push_back({SheetPatternOffset(n) + static_cast<RomOffset>(b),
                     {sheet[static_cast<std::size_t>(n)][static_cast<std::size_t>(b)], 0, n, b}});
    }
  }
}

void ClaimMetatiles(const MetatileTable& table, Claims& out) {
  for (int i = 0; i < kMetatileCount; ++i) {
    for (int b = 0; b < kMetatileBytes; ++b) {
      out.push_back({MetatileOffset(i) + static_cast<RomOffset>(b),
                     {table[static_cast<std::size_t>(i)][static_cast<std::size_t>(b)], 1, i, b}});
    }
  }
}

// Byte 0 of a record is its size byte, and pair j takes bytes 1 + 2j and 2 + 2j. Pair 3 therefore
// has its pattern at the record's offset + 7 and its attributes at offset + 8.
void ClaimSprites(const SpriteTable& table, Claims& out) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    const SpriteRecord& r = table[i];
    const int index = static_cast<int>(i);
    out.push_back({r.offset, {r.size, 2, index, 0}});
    for (std::size_t j = 0; j < r.pairs.size(); ++j) {
      const RomOffset at = r.offset + 1 + 2 * static_cast<RomOffset>(j);
      const int byte = 1 + 2 * static_cast<int>(j);
      out.push_back({at, {r.pairs[j].pattern, 2, index, byte}});
      out.push_back({at + 1, {r.pairs[j].attributes, 2, index, byte + 1}});
    }
  }
}

}  // namespace

std::string HexByte(unsigned value) { return HexText(value, 2); }

std::string SheetPatternName(int n) {
  // The sheet index runs through both halves, but the name counts within one: sheet pattern 287 is
  // "background pattern 0x1F", as 287 % 256 is 31.
  return std::string(IsBackgroundSheetPattern(n) ? "background" : "sprite") + " pattern " +
         HexByte(static_cast<unsigned>(n % kPatternCount));
}

GameGraphics ReadGameGraphics(const RomImage& rom) {
  GameGraphics g;
  for (int n = 0; n < kSheetPatternCount; ++n) {
    rom.ReadRomBytes(SheetPatternOffset(n), g.patterns[static_cast<std::size_t>(n)].data(), kPatternBytes);
  }
  for (int i = 0; i < kMetatileCount; ++i) {
    rom.ReadRomBytes(MetatileOffset(i), g.metatiles[static_cast<std::size_t>(i)].data(), kMetatileBytes);
  }
  // Records can only be found in sequence, because each one's length comes from its own size byte.
  // A size of 0x23 means 2 x 3 cells, so 6 pairs and 13 bytes, and the next record starts at P +
  // 13.
  RomOffset P = kSpriteTableOffset;
  g.sprites.reserve(kSpriteCount);
  for (int i = 0; i < kSpriteCount; ++i) {
    SpriteRecord r;
    r.offset = P;
    r.size = rom.ReadRomByte(P);
    std::vector<std::uint8_t> bytes(2 * static_cast<std::size_t>(SpriteRecord::PairCount(r.size)));
    rom.ReadRomBytes(P + 1, bytes.data(), bytes.size());
    r.pairs.resize(bytes.size() / 2);
    for (std::size_t j = 0; j < r.pairs.size(); ++j) r.pairs[j] = {bytes[2 * j], bytes[2 * j + 1]};
    P = r.end();
    g.sprites.push_back(std::move(r));
  }
  return g;
}

Result<GraphicsPlan> PlanGraphicsWrites(const GameGraphics& current, const GraphicsEdit& edit, long long fileSize) {
  const auto refuse = [](std::string why) { return Failure::Because({}, std::move(why)); };
  GraphicsPlan plan;
  if (edit.sprites) {
    if (edit.sprites->size() != current.sprites.size()) {
      return refuse("the sprite definition table has " + std::to_string(edit.sprites->size()) +
                     " records instead of " + std::to_string(current.sprites.size()));
    }
    for (std::size_t i = 0; i < current.sprites.size(); ++i) {
      const SpriteRecord& was = current.sprites[i];
      const SpriteRecord& now = (*edit.sprites)[i];
      // This has to pass before any sprite claims are made: it guarantees that the edited records
      // cover exactly the same offsets as the current ones, which the lookup in `held` depends on.
      if (now.size != was.size || now.offset != was.offset || now.pairs.size() != was.pairs.size()) {
        return refuse("sprite record " + std::to_string(i) + " has size byte " + HexByte(now.size) +
                       " instead of the image's " + HexByte(was.size) +
                       ": a record's size cannot change, it would move every record behind it");
      }
    }
  }

  // What the image holds now, byte by byte (the tables may share bytes in
  // an odd image; they then read the same value).
  Claims now;
  ClaimPatterns(current.patterns, now);
  ClaimMetatiles(current.metatiles, now);
  ClaimSprites(current.sprites, now);
  std::map<RomOffset, std::uint8_t> held;
  for (const auto& [offset, c] : now) held.emplace(offset, c.value);

  Claims wanted;
  if (edit.patterns) ClaimPatterns(*edit.patterns, wanted);
  if (edit.metatiles) ClaimMetatiles(*edit.metatiles, wanted);
  if (edit.sprites) ClaimSprites(*edit.sprites, wanted);

  std::map<RomOffset, Claim> target;
  for (const auto& [offset, c] : wanted) {
    // The first claim on an offset stays. A second one with the same value is merged into it,
    // giving one write, while a different value refuses the whole plan. Only tables present in the
    // edit make claims here, so an edit of one table cannot conflict with an overlapping table
    // that was left out.
    const auto [it, fresh] = target.emplace(offset, c);
    if (!fresh && it->second.value != c.value) {
      char where[16];
      std::snprintf(where, sizeof where, "0x%X", static_cast<unsigned>(offset));
      return refuse(std::string("the byte at offset ") + where + " is " + Describe(it->second) + " and " +
                     Describe(c) + ", and the two give it different values (" + HexByte(it->second.value) +
                     " and " + HexByte(c.value) + ")");
    }
  }

  for (const auto& [offset, c] : target) {
    // `at` finds every offset, since the edit claims only bytes that the current tables claim too:
    // pattern and metatile places are fixed, and the sprite layout was checked above.
    const std::uint8_t was = held.at(offset);
    // Unchanged bytes are passed over before the size check, so a short file is refused only if a
    // byte beyond its end would really change. Such bytes were read as 0, and leaving them 0 is
    // fine.
    if (was == c.value) continue;
    if (fileSize < 0 || static_cast<long long>(offset) >= fileSize) {
      char where[16];
      std::snprintf(where, sizeof where, "0x%X", static_cast<unsigned>(offset));
      return refuse(Describe(c) + " lies at offset " + where + ", past the end of the " +
                     std::to_string(fileSize < 0 ? 0 : fileSize) +
                     "-byte image: changing it would make the file longer");
    }
    // The map iterates by ascending offset, which gives `writes` its promised order.
    plan.writes.push_back({offset, c.value, was});
  }

  // What the writes change, whichever table asked for them.
  std::vector<int> patterns;
  std::vector<int> metatiles;
  std::vector<int> sprites;
  // Works from offsets, not from the claims, so a byte shared by two tables is reported under both
  // even if only one was edited. For example, a write at 0x10033 is 35 bytes into the pattern data
  // and marks sheet pattern 35 / 16 = 2.
  for (const ByteWrite& w : plan.writes) {
    if (w.offset >= kSpritePatternBase && w.offset < kPatternDataEnd) {
      patterns.push_back(static_cast<int>((w.offset - kSpritePatternBase) / kPatternBytes));
    }
    if (w.offset >= kMetatileTableOffset && w.offset < kMetatileTableEnd) {
      metatiles.push_back(static_cast<int>((w.offset - kMetatileTableOffset) / kMetatileBytes));
    }
    for (std::size_t i = 0; i < current.sprites.size(); ++i) {
      if (w.offset >= current.sprites[i].offset && w.offset < current.sprites[i].end()) {
        sprites.push_back(static_cast<int>(i));
      }
    }
  }
  for (std::vector<int>* list : {&patterns, &metatiles, &sprites}) {
    std::sort(list->begin(), list->end());
    // Several changed bytes in one pattern push its index several times. std::unique removes only
    // neighbouring repeats, hence the sort before it.
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  plan.patterns = std::move(patterns);
  plan.metatiles = std::move(metatiles);
  plan.sprites = std::move(sprites);
  return plan;
}

GraphicsWriteResult WriteGraphicsBytes(RomImage& rom, const std::vector<ByteWrite>& writes) {
  GraphicsWriteResult result;
  for (const ByteWrite& w : writes) {
    // Earlier bytes are not rolled back here: if the third write fails, `written` is 2 and
    // `failedOffset` is the third write's offset.
    if (const Status written = rom.WriteRomByte(w.offset, w.value); !written) {
      result.failedOffset = w.offset;
      result.error = written.error().error;
      result.reason = written.error().reason;
      return result;
    }
    ++result.written;
  }
  // Only now are the bytes safe: a full disk or an I/O error on a network
  // file system often shows first here.
  if (!writes.empty()) {
    if (const Status synced = rom.SyncRomImage(); !synced) {
      // `written` keeps the full count here and `failedOffset` stays unset, so callers have to
      // look at `syncFailed` to tell this case from a failed write.
      result.error = synced.error().error;
      result.reason = synced.error().reason;
      result.syncFailed = true;
      return result;
    }
  }
  // An empty list also ends here, as a success without a sync.
  result.ok = true;
  return result;
}

}  // namespace trinket
