// Fuzz target: short Lua scripts over the sample image, through the script
// host and the session of a copy of the image, as trinket-cli script runs
// them.
//
// An input is read as a list of calls, five bytes each (the operation and
// four argument bytes), written out as a Lua script of one statement per
// call; arguments reach past their ranges now and then, so that the API's
// refusals run too. A model of the image here applies each call by its
// documented meaning, stops at the first call the API must refuse, and
// predicts what the reading calls print. An input that starts with '#' is
// Lua source as it stands, run under small caps.
//
// Checked, besides what the sanitizers catch:
// - the script finishes exactly when no call was to be refused, and stops
//   with an error naming the line of the first one that was;
// - what it printed is what the model reads from its bytes;
// - the levels and the starting-level byte the copy then holds are the
//   model's: each setter changed what it names and nothing else;
// - whatever the script (raw source included), no byte outside the 64 level
//   slots and the starting-level byte differs from the image's.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interop/script/script_host.h"
#include "interop/script/session_worlds.h"
#include "memory_file.h"
#include "rom/level_records.h"
#include "rom/object_table.h"
#include "sample_image.h"

using trinket::fuzz::Fail;
using namespace trinket;

namespace {

const std::vector<std::uint8_t>& Sample() {
  static const std::vector<std::uint8_t> image = sample::MakeSampleImage();
  return image;
}

struct Model {
  std::vector<std::uint8_t> bytes;
  std::string printed;

  int width(int level) const { return RowWidthFor(bytes[ObjectRecordOffset(level) + kOrientationByte]); }
  int height(int level) const { return MapRowsFor(width(level)); }
  std::uint8_t& tile(int level, int c, int r) {
    return bytes[TileMapOffset(level) + static_cast<RomOffset>(c + r * width(level))];
  }
  std::uint8_t& record(int level, int offset) { return bytes[ObjectRecordOffset(level) + static_cast<RomOffset>(offset)]; }
  bool onMap(int level, int c, int r) const { return c >= 0 && c < width(level) && r >= 0 && r < height(level); }
};

// Arguments from bytes: usually in range, now and then one past it.
int LevelArg(std::uint8_t b) { return b % 66; }  // 0 and 65 name no level
bool LevelOk(int n) { return n >= 1 && n <= kLevelCount; }
int CellArg(std::uint8_t b, int size) { return (b & 0xE0) == 0xE0 ? size + (b & 3) : b % size; }
int TileArg(std::uint8_t b) { return b == 0xFF ? 256 : b; }

// Appends one call to `script`; applies it to the model. False when the API
// must refuse it (the script stops there).
bool Call(const std::uint8_t* p, Model& m, std::string& script) {
  const int op = p[0] % 10;
  const int n = LevelArg(p[1]);
  const std::string level = "image:level(" + std::to_string(n) + ")";
  if (op != 6 && !LevelOk(n)) {
    script += level + "\n";
    return false;
  }
  const int L = n - 1;
  const auto cell = [&](std::uint8_t cb, std::uint8_t rb, int& c, int& r) {
    c = CellArg(cb, m.width(L));
    r = CellArg(rb, m.height(L));
    return m.onMap(L, c, r);
  };
  int c = 0, r = 0;
  switch (op) {
    case 0: {  // setTile
      const bool ok = cell(p[2], p[3], c, r);
      const int t = TileArg(p[4]);
      script += level + ":setTile(" + std::to_string(c) + ", " + std::to_string(r) + ", " + std::to_string(t) + ")\n";
      if (!ok || t > 255) return false;
      m.tile(L, c, r) = static_cast<std::uint8_t>(t);
      return true;
    }
    case 1: {  // moveObject
      const int k = p[2] % 21;
      const bool ok = cell(p[3], p[4], c, r);
      script += level + ":moveObject(" + std::to_string(k) + ", " + std::to_string(c) + ", " + std::to_string(r) + ")\n";
      if (k >= kObjectCount || !ok) return false;
      m.record(L, kObjectTable[static_cast<std::size_t>(k)].offset) = static_cast<std::uint8_t>(c);
      m.record(L, kObjectTable[static_cast<std::size_t>(k)].offset + 1) = static_cast<std::uint8_t>(r);
      return true;
    }
    case 2: {  // setItemType
      const int k = (p[2] & 0x80) ? p[2] % 21 : kFirstItem + p[2] % 5;
      const int t = p[3] % 11;
      script += level + ":setItemType(" + std::to_string(k) + ", " + std::to_string(t) + ")\n";
      if (!IsItem(k) || t >= kItemTypeCount) return false;
      m.record(L, ItemTypeOffset(k)) = static_cast<std::uint8_t>(t);
      return true;
    }
    case 3: {  // fill
      const bool ok = cell(p[2], p[3], c, r);
      const int t = TileArg(p[4]);
      script += "print(" + level + ":fill(" + std::to_string(c) + ", " + std::to_string(r) + ", " + std::to_string(t) + "))\n";
      if (!ok || t > 255) return false;
      const std::uint8_t from = m.tile(L, c, r);
      int changed = 0;
      if (from != t) {
        std::vector<std::pair<int, int>> pending{{c, r}};
        m.tile(L, c, r) = static_cast<std::uint8_t>(t);
        while (!pending.empty()) {
          const auto [x, y] = pending.back();
          pending.pop_back();
          ++changed;
          for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
            if (m.onMap(L, x + dx, y + dy) && m.tile(L, x + dx, y + dy) == from) {
              m.tile(L, x + dx, y + dy) = static_cast<std::uint8_t>(t);
              pending.push_back({x + dx, y + dy});
            }
          }
        }
      }
      m.printed += std::to_string(changed) + "\n";
      return true;
    }
    case 4: {  // replace
      const int from = p[2];
      const int to = TileArg(p[3]);
      script += "print(" + level + ":replace(" + std::to_string(from) + ", " + std::to_string(to) + "))\n";
      if (to > 255) return false;
      int changed = 0;
      for (int i = 0; i < kLevelTileCount && from != to; ++i) {
        std::uint8_t& b = m.bytes[TileMapOffset(L) + static_cast<RomOffset>(i)];
        if (b == from) {
          b = static_cast<std::uint8_t>(to);
          ++changed;
        }
      }
      m.printed += std::to_string(changed) + "\n";
      return true;
    }
    case 5: {  // paste
      const bool ok = cell(p[2], p[3], c, r);
      const int w = 1 + p[4] % 3;
      const int h = 1 + (p[4] >> 2) % 3;
      std::string block = "{";
      for (int y = 0; y < h; ++y) {
        block += "{";
        for (int x = 0; x < w; ++x) block += std::to_string((p[4] * 7 + x * 31 + y * 17) % 256) + ",";
        block += "},";
      }
      block += "}";
      script += "print(" + level + ":paste(" + std::to_string(c) + ", " + std::to_string(r) + ", " + block + "))\n";
      if (!ok) return false;
      int changed = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          if (!m.onMap(L, c + x, r + y)) continue;
          const auto t = static_cast<std::uint8_t>((p[4] * 7 + x * 31 + y * 17) % 256);
          if (m.tile(L, c + x, r + y) != t) ++changed;
          m.tile(L, c + x, r + y) = t;
        }
      }
      m.printed += std::to_string(changed) + "\n";
      return true;
    }
    case 6:  // the starting level
      script += "image.startingLevel = " + std::to_string(n) + "\n";
      if (!LevelOk(n)) return false;
      m.bytes[kStartLevelOffset] = static_cast<std::uint8_t>(n - 1);
      return true;
    case 7: {  // a tile read
      const bool ok = cell(p[2], p[3], c, r);
      script += "print(" + level + ":tile(" + std::to_string(c) + ", " + std::to_string(r) + "))\n";
      if (!ok) return false;
      m.printed += std::to_string(m.tile(L, c, r)) + "\n";
      return true;
    }
    case 8: {  // an object read
      const int k = p[2] % kObjectCount;
      script += "do local o = " + level + ".objects[" + std::to_string(k + 1) +
                "] print(o.index, o.column, o.row, o.placed, o.itemType) end\n";
      const int at = kObjectTable[static_cast<std::size_t>(k)].offset;
      const int col = m.record(L, at);
      const int row = m.record(L, at + 1);
      m.printed += std::to_string(k) + "\t" + std::to_string(col) + "\t" + std::to_string(row) + "\t" +
                   (col == 0 && row == 0 ? "false" : "true") + "\t" +
                   (IsItem(k) ? std::to_string(m.record(L, at + 2)) : std::string("nil")) + "\n";
      return true;
    }
    default:  // a caught error, which stops nothing
      script += "pcall(" + level + ".setTile, " + level + ", -1, 0, 0)\n";
      return true;
  }
}

bool OutsideLevels(RomOffset offset) {
  if (offset == kStartLevelOffset) return false;
  for (int level = 0; level < kLevelCount; ++level) {
    if (offset >= TileMapOffset(level) && offset < TileMapOffset(level) + kLevelTileCount) return false;
    if (offset >= ObjectRecordOffset(level) && offset < ObjectRecordOffset(level) + kLevelObjectBytes) return false;
  }
  return true;
}

// The copy's bytes as the tool would write them: the image with each
// changed level and the starting-level byte.
std::vector<std::uint8_t> Written(script::ImageCopyWorld& world) {
  std::vector<std::uint8_t> bytes = Sample();
  const script::ImageCopyWorld::Changes changes = world.changes();
  for (const script::ImageCopyWorld::ChangedLevel& l : changes.levels) {
    std::copy(l.tiles.begin(), l.tiles.end(), bytes.begin() + TileMapOffset(l.level));
    std::copy(l.objects.begin(), l.objects.end(), bytes.begin() + ObjectRecordOffset(l.level));
  }
  if (changes.startingLevel) bytes[kStartLevelOffset] = changes.startingLevel->second;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  script::ScriptOptions options;
  options.seed = 1;
  options.memoryLimit = std::size_t{8} << 20;
  // Raw sources may loop for ever; a list of calls runs in milliseconds, and
  // its cap is far above that so that a loaded machine never stops one.
  const bool raw = size > 0 && data[0] == '#';
  options.timeLimitSeconds = raw ? 0.5 : 10;
  std::string printed;
  options.print = [&](std::string_view text) {
    if (printed.size() < (1u << 20)) printed.append(text);
  };
  script::ImageCopyWorld world(Sample());
  if (!world.ok()) Fail("the copy of the image does not open");

  if (raw) {
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    script::RunScript(source, "fuzz.lua", world, options);
    const std::vector<std::uint8_t> after = Written(world);
    for (RomOffset i = 0; i < after.size(); ++i) {
      if (after[i] != Sample()[i] && OutsideLevels(i)) Fail("a byte outside the levels changed", i);
    }
    return 0;
  }

  Model model{Sample(), {}};
  std::string script;
  int refusedLine = 0;
  int line = 0;
  for (std::size_t i = 0; i + 5 <= size && line < 200; i += 5) {
    ++line;
    if (!Call(data + i, model, script)) {
      refusedLine = line;
      break;
    }
  }
  const script::ScriptResult result = script::RunScript(script, "fuzz.lua", world, options);
  if (refusedLine == 0 && !result.ok()) {
    std::fprintf(stderr, "%s\n%s\n", script.c_str(), result.message.c_str());
    Fail("a script of calls in range did not finish");
  }
  if (refusedLine != 0 && (result.stop != script::ScriptStop::Error || result.line != refusedLine)) {
    std::fprintf(stderr, "%s\n%s\n", script.c_str(), result.message.c_str());
    Fail("a refused call did not stop the script on its line", refusedLine, result.line);
  }
  if (printed != model.printed) {
    std::fprintf(stderr, "%s\nprinted:\n%s\nmodel:\n%s\n", script.c_str(), printed.c_str(), model.printed.c_str());
    Fail("the script printed what the image does not hold");
  }
  const std::vector<std::uint8_t> after = Written(world);
  for (RomOffset i = 0; i < after.size(); ++i) {
    if (after[i] != model.bytes[i]) {
      std::fprintf(stderr, "%s\n", script.c_str());
      Fail("a byte differs from the model's", i, after[i]);
    }
  }
  return 0;
}
