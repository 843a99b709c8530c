// The script host: the sandboxed state, its caps, and the `image` API.
//
// Lua is used in its C++ build, whose errors are C++ exceptions: a Lua
// error raised inside one of the functions below unwinds its C++ objects
// like any other exception. No code here catches everything, so that no Lua
// error is ever swallowed on its way back to the script's pcall or to the
// host.
#include "interop/script/script_host.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "rom/level_records.h"
#include "rom/object_table.h"

namespace trinket::script {

namespace {

using Clock = std::chrono::steady_clock;

// The hook runs every this many instructions until the script is to stop,
// then at every instruction, so that whatever code catches the stop runs
// into it again at once.
constexpr int kHookInterval = 1000;

// The work a string pattern may cost, in steps of its backtracking matcher,
// which runs in C where the hook cannot stop it; far under a second.
constexpr double kMaxPatternSteps = 5e8;

// Elements table.move may copy in one call: it loops in C.
constexpr lua_Integer kMaxTableMove = lua_Integer{1} << 24;

// The levels as a script numbers them.
constexpr int kFirstLevelNumber = 1;

// Runs Lua text against a ScriptWorld under a time cap and a memory cap. RunScript makes a Host
// and a State, arms the hook, builds the globals with SetUp in a protected call, then loads and
// runs the source. The script reaches the world through userdata that carry at most a level
// number: the functions check arguments, call the world and turn its refusal text into a Lua
// error. The hook and the allocator share Host::stop, which outranks Lua's own status when the
// result is made. Some library functions that loop in C, where the hook cannot interrupt, are
// wrapped in guards.
const char* const kLevelType = "trinket.level";
const char* const kImageType = "trinket.image";
const char* const kLevelsType = "trinket.levels";

// One run's state. The allocator gets it as its user pointer and the other functions through
// HostOf, so it must outlive the lua_State, whose closing still frees blocks through Allocate.
struct Host {
  ScriptWorld* world = nullptr;
  const ScriptOptions* options = nullptr;
  lua_State* L = nullptr;
  std::size_t used = 0;
  std::size_t limit = 0;
  Clock::time_point deadline;
  ScriptStop stop = ScriptStop::Finished;  // set once the script must stop
  // The last request the allocator refused: Lua collects garbage and asks
  // again once; a second refusal of the same request is the cap.
  void* refusedBlock = nullptr;
  std::size_t refusedSize = 0;
  bool refusedOnce = false;
};

// The extra space in front of a lua_State holds a pointer to the Host. Lua copies the main
// thread's extra space into a new coroutine, so this works in whichever thread a function or the
// hook runs.
Host& HostOf(lua_State* L) { return **static_cast<Host**>(lua_getextraspace(L)); }

std::string MemoryLimitText(std::size_t limit) {
  return "the script was stopped: it needed more memory than its limit of " + SizeText(limit);
}

std::string LimitText(const Host& h) {
  if (h.stop == ScriptStop::TimeLimit) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", h.options->timeLimitSeconds);
    return std::string("the script was stopped: it ran longer than its time limit of ") + seconds + " s";
  }
  return MemoryLimitText(h.limit);
}

// Runs between Lua instructions and is where the clock is compared with the deadline. It raises an
// ordinary Lua error, which the script's pcall can catch; the stop lasts because h.stop stays set
// and the hook raises again.
void Hook(lua_State* L, lua_Debug*) {
  Host& h = HostOf(L);
  // A stop already set keeps its cause: after a memory stop, a passed deadline does not turn it
  // into a time stop.
  if (h.stop == ScriptStop::Finished && Clock::now() >= h.deadline) h.stop = ScriptStop::TimeLimit;
  if (h.stop == ScriptStop::Finished) return;
  // Set on the thread running now, which may be a coroutine, since a hook belongs to one thread.
  lua_sethook(L, Hook, LUA_MASKCOUNT, 1);
  const std::string text = LimitText(h);
  lua_pushlstring(L, text.data(), text.size());
  lua_error(L);
}

// Allocates, resizes and frees for Lua while keeping used at or below limit. A refusal is a null
// result that leaves the old block and used as they were, which is what Lua expects.
void* Allocate(void* ud, void* block, std::size_t oldSize, std::size_t newSize) {
  Host& h = *static_cast<Host*>(ud);
  // With no block, Lua passes the kind of the new object in oldSize, not a size, so it must not
  // count as bytes held.
  const std::size_t had = block != nullptr ? oldSize : 0;
  // Frees leave before the refusal record is touched, so those made by the collection between a
  // refusal and its repeat do not wipe it.
  if (newSize == 0) {
    std::free(block);
    h.used -= had;
    return nullptr;
  }
  const bool again = h.refusedOnce && h.refusedBlock == block && h.refusedSize == newSize;
  void* result = nullptr;
  // Growth alone is measured against what is left. With a limit of 100 and used at 90, a block of
  // 20 may become 30 but not 35. The inner min keeps the unsigned subtraction from wrapping.
  if (newSize <= had || newSize - had <= h.limit - std::min(h.limit, h.used)) result = std::realloc(block, newSize);
  if (result == nullptr) {
    if (again && h.stop == ScriptStop::Finished) {
      // The first cause wins here too. The hook is moved to the next instruction because a script
      // could catch the memory error and go on. h.L is still null while lua_newstate makes its
      // first allocations.
      h.stop = ScriptStop::MemoryLimit;
      if (h.L != nullptr) lua_sethook(h.L, Hook, LUA_MASKCOUNT, 1);
    }
    h.refusedOnce = true;
    h.refusedBlock = block;
    h.refusedSize = newSize;
    return nullptr;
  }
  h.refusedOnce = false;
  h.used = h.used - had + newSize;
  return result;
}

// --- Arguments. --------------------------------------------------------------

[[noreturn]] void Raise(lua_State* L, const std::string& text) {
  // Level 1 is the code that called the API function, so the text starts with the script's
  // position, such as "name:12: ", from which LineOf later reads the line.
  luaL_where(L, 1);
  lua_pushlstring(L, text.data(), text.size());
  lua_concat(L, 2);
  lua_error(L);
  std::abort();  // lua_error does not return
}

std::string GotText(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TNUMBER) {
    std::size_t n = 0;
    const char* s = luaL_tolstring(L, index, &n);
    std::string text(s, n);
    lua_pop(L, 1);
    return text;
  }
  return std::string("a ") + luaL_typename(L, index);
}

// An integer argument in [low, high], or an error naming the function, the
// argument and the range.
int CheckInt(lua_State* L, int index, const char* function, const char* argument, lua_Integer low,
             lua_Integer high) {
  int isInteger = 0;
  // Floats with an integral value and strings that read as one are taken too: 5, 5.0 and "5" give
  // 5, while 5.5 and nil are refused. The cast at the end relies on callers passing bounds that
  // fit an int.
  const lua_Integer value = lua_tointegerx(L, index, &isInteger);
  if (!isInteger || value < low || value > high) {
    Raise(L, std::string(function) + ": " + argument + " must be an integer from " + std::to_string(low) + " to " +
                 std::to_string(high) + " (got " + GotText(L, index) + ")");
  }
  return static_cast<int>(value);
}

// --- Levels. -----------------------------------------------------------------

struct LevelHandle {
  int level;  // 0..63
};

// A script can take a function such as level.tile and call it with anything, so the first argument
// is tested against the registered metatable before its bytes are read as a LevelHandle.
int LevelOf(lua_State* L, int index, const char* function) {
  auto* handle = static_cast<LevelHandle*>(luaL_testudata(L, index, kLevelType));
  if (handle == nullptr) Raise(L, std::string(function) + ": call it on a level, as level:" + function + "(...)");
  return handle->level;
}

// The userdata holds a number and no tiles, so two handles to one level see the same current data.
// luaL_setmetatable looks the type up in the registry, where SetUp must have put it first.
void PushLevel(lua_State* L, int level) {
  auto* handle = static_cast<LevelHandle*>(lua_newuserdatauv(L, sizeof(LevelHandle), 0));
  handle->level = level;
  luaL_setmetatable(L, kLevelType);
}

// The width follows from the orientation byte among the level's object bytes, and the height from
// the width, so both are worked out when needed rather than stored.
int WidthOf(ScriptWorld& world, int level) { return RowWidthFor(world.objects(level)[kOrientationByte]); }
int HeightOf(ScriptWorld& world, int level) { return MapRowsFor(WidthOf(world, level)); }

// Stops the script with the world's refusal, if there is one.
void Refused(lua_State* L, const char* function, const std::string& refusal) {
  if (!refusal.empty()) Raise(L, std::string(function) + ": " + refusal);
}

int LevelTile(lua_State* L) {
  Host& h = HostOf(L);
  const int level = LevelOf(L, 1, "tile");
  const int column = CheckInt(L, 2, "tile", "column", 0, WidthOf(*h.world, level) - 1);
  const int row = CheckInt(L, 3, "tile", "row", 0, HeightOf(*h.world, level) - 1);
  // Tiles lie row by row: with a width of 32, column 3 of row 2 is index 3 + 2 x 32 = 67.
  lua_pushinteger(L, h.world->tiles(level)[static_cast<std::size_t>(column + row * WidthOf(*h.world, level))]);
  return 1;
}

int LevelSetTile(lua_State* L) {
  Host& h = HostOf(L);
  const int level = LevelOf(L, 1, "setTile");
  const int column = CheckInt(L, 2, "setTile", "column", 0, WidthOf(*h.world, level) - 1);
  const int row = CheckInt(L, 3, "setTile", "row", 0, HeightOf(*h.world, level) - 1);
  const int tile = CheckInt(L, 4, "setTile", "tile", 0, kMetatileCount - 1);
  Refused(L, "setTile", h.world->setTile(level, column, row, static_cast<std::uint8_t>(tile)));
  return 0;
}

// An object argument: its index 0..19, or an object of level.objects.
int ObjectArgument(lua_State* L, int index, const char* function) {
  if (lua_type(L, index) == LUA_TTABLE) {
    // An object table is swapped for its index field in place, so the arguments after it keep
    // their positions. A table without that field leaves nil, which CheckInt refuses.
    lua_getfield(L, index, "index");
    lua_replace(L, index);
  }
  return CheckInt(L, index, function, "object", 0, kObjectCount - 1);
}

int LevelMoveObject(lua_State* L) {
  Host& h = HostOf(L);
  const int level = LevelOf(L, 1, "moveObject");
  const int object = ObjectArgument(L, 2, "moveObject");
  const int column = CheckInt(L, 3, "moveObject", "column", 0, WidthOf(*h.world, level) - 1);
  const int row = CheckInt(L, 4, "moveObject", "row", 0, HeightOf(*h.world, level) - 1);
  Refused(L, "moveObject", h.world->moveObject(level, object, column, row));
  return 0;
}

int LevelSetItemType(lua_State* L) {
  Host& h = HostOf(L);
  const int level = LevelOf(L, 1, "setItemType");
  const int object = ObjectArgument(L, 2, "setItemType");
  // Tested before the type, so the message can name the object that is no item. The object is
  // already in range, which the lookup in kObjectTable needs.
  if (!IsItem(object)) {
    Raise(L, "setItemType: object must be an item, " + std::to_string(kFirstItem) + " to " +
                 std::to_string(kObjectCount - 1) + " (got " + std::to_string(object) + ", " +
                 kObjectTable[static_cast<std::size_t>(object)].name + ")");
  }
  const int type = CheckInt(L, 3, "setItemType", "type", 0, kItemTypeCount - 1);
  Refused(L, "setItemType", h.world->setItemType(level, object, type));
  return 0;
}

int LevelFill(lua_State* L) {
  Host& h = HostOf(L);
  const int level = LevelOf(L, 1, "fill");
  const int column = CheckInt(L, 2, "fill", "column", 0, WidthOf(*h.world, level) - 1);
  const int row = CheckInt(L, 3, "fill", "row", 0, HeightOf(*h.world, level) - 1);
  const int tile = CheckInt(L, 4, "fill", "tile", 0, kMetatileCount - 1);
  int changed = 0;
  Refused(L, "fill", h.world->fill(level, column, row, static_cast<std::uint8_t>(tile), changed));
  lua_pushinteger(L, changed);
  return 1;
}

int LevelReplace(lua_State* L) {
  Host& h = HostOf(L);
  const int level = LevelOf(L, 1, "replace");
  const int from = CheckInt(L, 2, "replace", "from", 0, kMetatileCount - 1);
  const int to = CheckInt(L, 3, "replace", "to", 0, kMetatileCount - 1);
  int changed = 0;
  Refused(L, "replace",
          h.world->replace(level, static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to), changed));
  lua_pushinteger(L, changed);
  return 1;
}

// level:copy(column, row, width, height): the block, as rows of tiles.
int LevelCopy(lua_State* L) {
  Host& h = HostOf(L);
  const int level = LevelOf(L, 1, "copy");
  const int width = WidthOf(*h.world, level);
  const int height = HeightOf(*h.world, level);
  const int column = CheckInt(L, 2, "copy", "column", 0, width - 1);
  const int row = CheckInt(L, 3, "copy", "row", 0, height - 1);
  // The block must lie wholly inside the level: at column 30 of a width of 32, the width may be 1
  // or 2. More is refused, not clipped.
  const int w = CheckInt(L, 4, "copy", "width", 1, width - column);
  const int hh = CheckInt(L, 5, "copy", "height", 1, height - row);
  const LevelTileBuffer& tiles = h.world->tiles(level);
  lua_createtable(L, hh, 0);
  // Tables count from 1 and the level from 0, so tile (column, row) lands in block[1][1], the
  // layout LevelPaste reads.
  for (int r = 0; r < hh; ++r) {
    lua_createtable(L, w, 0);
    for (int c = 0; c < w; ++c) {
      lua_pushinteger(L, tiles[static_cast<std::size_t>(column + c + (row + r) * width)]);
      lua_rawseti(L, -2, c + 1);
    }
    lua_rawseti(L, -2, r + 1);
  }
  return 1;
}

// The whole block is checked and copied into a CellBlock before the world sees it, so a bad tile
// in the last row refuses the paste with nothing changed.
int LevelPaste(lua_State* L) {
  Host& h = HostOf(L);
  const int level = LevelOf(L, 1, "paste");
  const int column = CheckInt(L, 2, "paste", "column", 0, WidthOf(*h.world, level) - 1);
  const int row = CheckInt(L, 3, "paste", "row", 0, HeightOf(*h.world, level) - 1);
  if (lua_type(L, 4) != LUA_TTABLE) {
    Raise(L, "paste: block must be a table of rows of tiles, as level:copy gives (got " + GotText(L, 4) + ")");
  }
  CellBlock block;
  // The length is cut down before the cast, since a length beyond int would otherwise wrap and
  // might pass the range test. Longer tables are reported as having kLevelTileCount + 1 rows.
  block.height = static_cast<int>(std::min<lua_Unsigned>(lua_rawlen(L, 4), kLevelTileCount + 1));
  if (block.height < 1 || block.height > kVerticalRowWidth * 2) {
    Raise(L, "paste: block must have 1 to 30 rows (got " + std::to_string(block.height) + ")");
  }
  for (int r = 0; r < block.height; ++r) {
    lua_rawgeti(L, 4, r + 1);
    if (lua_type(L, -1) != LUA_TTABLE) {
      Raise(L, "paste: row " + std::to_string(r + 1) + " of the block must be a table of tiles (got " +
                   GotText(L, -1) + ")");
    }
    const int w = static_cast<int>(std::min<lua_Unsigned>(lua_rawlen(L, -1), kLevelTileCount + 1));
    // The first row sets the width that later rows must match; its own width meets the range test
    // just below.
    if (r == 0) block.width = w;
    if (w != block.width || w < 1 || w > kHorizontalRowWidth) {
      Raise(L, "paste: every row of the block must have the same number of tiles, 1 to 32 (row " +
                   std::to_string(r + 1) + " has " + std::to_string(w) + ")");
    }
    for (int c = 0; c < w; ++c) {
      lua_rawgeti(L, -1, c + 1);
      const std::string what = "block[" + std::to_string(r + 1) + "][" + std::to_string(c + 1) + "]";
      block.tiles.push_back(static_cast<std::uint8_t>(CheckInt(L, -1, "paste", what.c_str(), 0, kMetatileCount - 1)));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  int changed = 0;
  Refused(L, "paste", h.world->paste(level, column, row, block, changed));
  lua_pushinteger(L, changed);
  return 1;
}

const char* KindName(ObjectGroup group) {
  switch (group) {
    case ObjectGroup::Character: return "character";
    case ObjectGroup::Collectible: return "collectible";
    case ObjectGroup::Item: return "item";
  }
  return "";
}

void SetInteger(lua_State* L, const char* key, lua_Integer value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, key);
}

// Builds plain tables from the current bytes. They are a snapshot: writing to a field changes no
// level, and an object read earlier does not follow a later moveObject. Object k sits at key k + 1
// but carries index k, the number ObjectArgument takes.
void PushObjects(lua_State* L, const LevelObjectBuffer& objects) {
  lua_createtable(L, kObjectCount, 0);
  for (int k = 0; k < kObjectCount; ++k) {
    const ObjectEntry& entry = kObjectTable[static_cast<std::size_t>(k)];
    lua_createtable(L, 0, 8);
    SetInteger(L, "index", k);
    lua_pushstring(L, entry.name);
    lua_setfield(L, -2, "name");
    lua_pushstring(L, KindName(entry.group));
    lua_setfield(L, -2, "kind");
    SetInteger(L, "column", objects[static_cast<std::size_t>(entry.offset)]);
    SetInteger(L, "row", objects[static_cast<std::size_t>(entry.offset + 1)]);
    lua_pushboolean(L, IsPlaced(objects, entry));
    lua_setfield(L, -2, "placed");
    if (IsItem(k)) {
      SetInteger(L, "itemType", objects[static_cast<std::size_t>(ItemTypeOffset(k))]);
      SetInteger(L, "extra", objects[static_cast<std::size_t>(ItemExtraOffset(k))]);
    }
    lua_rawseti(L, -2, k + 1);
  }
}

struct Method {
  const char* name;
  lua_CFunction function;
};
// LevelIndex searches this list when a key is not a field. The array's size is written out, so it
// must change with the list.
constexpr std::array<Method, 8> kLevelMethods{{
    {"tile", LevelTile},
    {"setTile", LevelSetTile},
    {"moveObject", LevelMoveObject},
    {"setItemType", LevelSetItemType},
    {"fill", LevelFill},
    {"replace", LevelReplace},
    {"copy", LevelCopy},
    {"paste", LevelPaste},
}};

// Answers fields from the world's current data and method names with a function, which the
// script's colon call then runs with the level as first argument. A key that is neither string nor
// number ends as an unknown field with an empty name.
int LevelIndex(lua_State* L) {
  Host& h = HostOf(L);
  const int level = LevelOf(L, 1, "index");
  const char* key = lua_tostring(L, 2);
  const std::string k = key != nullptr ? key : "";
  const LevelObjectBuffer& objects = h.world->objects(level);
  if (k == "number") {
    lua_pushinteger(L, level + kFirstLevelNumber);
  } else if (k == "width") {
    lua_pushinteger(L, WidthOf(*h.world, level));
  } else if (k == "height") {
    lua_pushinteger(L, HeightOf(*h.world, level));
  } else if (k == "orientation") {
    lua_pushstring(L, IsVertical(objects[kOrientationByte]) ? "vertical" : "horizontal");
  } else if (k == "orientationByte") {
    lua_pushinteger(L, objects[kOrientationByte]);
  } else if (k == "tune") {
    lua_pushinteger(L, objects[kTuneByte]);
  } else if (k == "objects") {
    PushObjects(L, objects);
  } else {
    for (const Method& m : kLevelMethods) {
      if (k == m.name) {
        lua_pushcfunction(L, m.function);
        return 1;
      }
    }
    Raise(L, "level " + std::to_string(level + kFirstLevelNumber) + " has no field '" + k + "'");
  }
  return 1;
}

int LevelNewIndex(lua_State* L) {
  const int level = LevelOf(L, 1, "newindex");
  const char* key = lua_tostring(L, 2);
  Raise(L, "level " + std::to_string(level + kFirstLevelNumber) + ": '" + (key != nullptr ? key : "?") +
               "' cannot be set; change a level with setTile, moveObject, setItemType, fill, replace and paste");
}

int LevelToString(lua_State* L) {
  lua_pushfstring(L, "level %d", LevelOf(L, 1, "tostring") + kFirstLevelNumber);
  return 1;
}

// PushLevel makes a new userdata at each call, so without this image:level(3) and image.levels[3]
// would compare unequal. Lua also calls it for a level and another kind of userdata, hence the
// null tests.
int LevelEqual(lua_State* L) {
  auto* a = static_cast<LevelHandle*>(luaL_testudata(L, 1, kLevelType));
  auto* b = static_cast<LevelHandle*>(luaL_testudata(L, 2, kLevelType));
  lua_pushboolean(L, a != nullptr && b != nullptr && a->level == b->level);
  return 1;
}

// --- The image. --------------------------------------------------------------

int ImageLevel(lua_State* L) {
  if (luaL_testudata(L, 1, kImageType) == nullptr) Raise(L, "level: call it on the image, as image:level(n)");
  PushLevel(L, CheckInt(L, 2, "level", "n", kFirstLevelNumber, kLevelCount) - kFirstLevelNumber);
  return 1;
}

int ImageMetatile(lua_State* L) {
  if (luaL_testudata(L, 1, kImageType) == nullptr) Raise(L, "metatile: call it on the image, as image:metatile(t)");
  const int t = CheckInt(L, 2, "metatile", "t", 0, kMetatileCount - 1);
  const Metatile& m = HostOf(L).world->graphics().metatiles[static_cast<std::size_t>(t)];
  lua_createtable(L, 0, 2);
  lua_createtable(L, kMetatileBytes, 0);
  for (int i = 0; i < kMetatileBytes; ++i) {
    lua_pushinteger(L, m[static_cast<std::size_t>(i)]);
    lua_rawseti(L, -2, i + 1);
  }
  lua_setfield(L, -2, "patterns");
  SetInteger(L, "index", t);
  return 1;
}

int ImagePattern(lua_State* L) {
  if (luaL_testudata(L, 1, kImageType) == nullptr) Raise(L, "pattern: call it on the image, as image:pattern(p)");
  const int p = CheckInt(L, 2, "pattern", "p", 0, kPatternCount - 1);
  const char* kind = luaL_optstring(L, 3, "background");
  bool sprite = false;
  if (std::strcmp(kind, "sprite") == 0) {
    sprite = true;
  } else if (std::strcmp(kind, "background") != 0) {
    Raise(L, std::string("pattern: kind must be \"background\" or \"sprite\" (got \"") + kind + "\")");
  }
  // Sprite patterns come first in the sheet and background patterns after them, so sprite pattern
  // 5 is at 5 and background pattern 5 at kPatternCount + 5.
  const PatternBytes& bytes =
      HostOf(L).world->graphics().patterns[static_cast<std::size_t>(p + (sprite ? 0 : kPatternCount))];
  const PatternPixels pixels = PatternPixelsOf(bytes);
  lua_createtable(L, kPatternSide, 0);
  for (int y = 0; y < kPatternSide; ++y) {
    lua_createtable(L, kPatternSide, 0);
    for (int x = 0; x < kPatternSide; ++x) {
      lua_pushinteger(L, pixels[static_cast<std::size_t>(x + y * kPatternSide)]);
      lua_rawseti(L, -2, x + 1);
    }
    lua_rawseti(L, -2, y + 1);
  }
  return 1;
}

int ImageSprite(lua_State* L) {
  if (luaL_testudata(L, 1, kImageType) == nullptr) Raise(L, "sprite: call it on the image, as image:sprite(s)");
  const int s = CheckInt(L, 2, "sprite", "s", 0, kSpriteCount - 1);
  const SpriteRecord& record = HostOf(L).world->graphics().sprites.at(static_cast<std::size_t>(s));
  lua_createtable(L, 0, 6);
  SetInteger(L, "index", s);
  SetInteger(L, "offset", record.offset);
  SetInteger(L, "size", record.size);
  SetInteger(L, "width", record.width());
  SetInteger(L, "height", record.height());
  lua_createtable(L, static_cast<int>(record.pairs.size()), 0);
  for (std::size_t i = 0; i < record.pairs.size(); ++i) {
    const SpritePair& pair = record.pairs[i];
    lua_createtable(L, 0, 7);
    SetInteger(L, "pattern", pair.pattern);
    SetInteger(L, "attributes", pair.attributes);
    lua_pushboolean(L, (pair.attributes & kAttributeFlipVertical) != 0);
    lua_setfield(L, -2, "flipVertical");
    lua_pushboolean(L, (pair.attributes & kAttributeFlipHorizontal) != 0);
    lua_setfield(L, -2, "flipHorizontal");
    lua_pushboolean(L, (pair.attributes & kAttributeBehindBackground) != 0);
    lua_setfield(L, -2, "behindBackground");
    // No shift follows the mask, so palette holds the bits at the place they have in attributes.
    SetInteger(L, "palette", pair.attributes & kAttributePalette);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  lua_setfield(L, -2, "pairs");
  return 1;
}

int LevelsLength(lua_State* L) {
  lua_pushinteger(L, kLevelCount);
  return 1;
}

int LevelsIndex(lua_State* L) {
  int isInteger = 0;
  const lua_Integer n = lua_tointegerx(L, 2, &isInteger);
  // image.levels[0] and image.levels[65] give nil where image:level raises an error; ipairs needs
  // that nil to end its loop after level 64.
  if (!isInteger || n < kFirstLevelNumber || n > kLevelCount) {
    lua_pushnil(L);  // as a sequence of 64 answers past its end
    return 1;
  }
  PushLevel(L, static_cast<int>(n) - kFirstLevelNumber);
  return 1;
}

int LevelsNewIndex(lua_State* L) { Raise(L, "image.levels cannot be changed; change a level through its functions"); }

int ImageIndex(lua_State* L) {
  Host& h = HostOf(L);
  const char* key = lua_tostring(L, 2);
  const std::string k = key != nullptr ? key : "";
  // Both names read the same byte: a byte of 3 gives startingLevelByte 3 and startingLevel 4. A
  // byte that is no level index still shows in the first, while the second is nil.
  if (k == "startingLevelByte") {
    lua_pushinteger(L, h.world->startingLevelByte());
  } else if (k == "startingLevel") {
    const int byte = h.world->startingLevelByte();
    if (IsLevelIndex(byte)) {
      lua_pushinteger(L, byte + kFirstLevelNumber);
    } else {
      lua_pushnil(L);  // the byte names no level
    }
  } else if (k == "editing") {
    if (h.world->editingLevel() >= 0) {
      lua_pushinteger(L, h.world->editingLevel() + kFirstLevelNumber);
    } else {
      lua_pushnil(L);  // every level may change
    }
  } else if (k == "levels") {
    lua_newuserdatauv(L, 0, 0);
    luaL_setmetatable(L, kLevelsType);
  } else if (k == "level") {
    lua_pushcfunction(L, ImageLevel);
  } else if (k == "metatile") {
    lua_pushcfunction(L, ImageMetatile);
  } else if (k == "pattern") {
    lua_pushcfunction(L, ImagePattern);
  } else if (k == "sprite") {
    lua_pushcfunction(L, ImageSprite);
  } else {
    Raise(L, "image has no field '" + k + "'");
  }
  return 1;
}

int ImageNewIndex(lua_State* L) {
  Host& h = HostOf(L);
  const char* key = lua_tostring(L, 2);
  const std::string k = key != nullptr ? key : "";
  int byte = 0;
  // startingLevel stores one less than the number given, so 64 becomes 63 and a level outside the
  // range is refused; startingLevelByte stores its value as given.
  if (k == "startingLevel") {
    byte = CheckInt(L, 3, "startingLevel", "the level", kFirstLevelNumber, kLevelCount) - kFirstLevelNumber;
  } else if (k == "startingLevelByte") {
    byte = CheckInt(L, 3, "startingLevelByte", "the byte", 0, 255);
  } else {
    Raise(L, "image: '" + k + "' cannot be set; only startingLevel and startingLevelByte can");
  }
  Refused(L, k.c_str(), h.world->setStartingLevelByte(static_cast<std::uint8_t>(byte)));
  return 0;
}

// --- The sandbox's own functions. ---------------------------------------------

int Print(lua_State* L) {
  Host& h = HostOf(L);
  const int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    // luaL_tolstring honours __tostring, so a level prints as "level 3". The index i counts from
    // the bottom of the stack and stays right while the buffer keeps values of its own on top.
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&b);
    if (i < n) luaL_addchar(&b, '\t');
  }
  luaL_addchar(&b, '\n');
  luaL_pushresult(&b);
  std::size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  // The view points into a Lua string held by this call's stack, so a callback that keeps the text
  // must copy it.
  if (h.options->print) h.options->print(std::string_view(text, length));
  return 0;
}

// load, for text chunks only: the mode is always "t".
int SafeLoad(lua_State* L) {
  lua_settop(L, 4);
  std::size_t length = 0;
  const char* chunk = lua_tolstring(L, 1, &length);
  // Lua does not verify precompiled code, and malformed code can crash the interpreter. This test
  // covers a chunk given as a string; one given as a function arrives in pieces, and there the
  // mode set below does the refusing.
  if (chunk != nullptr && length > 0 && chunk[0] == LUA_SIGNATURE[0]) {
    luaL_pushfail(L);
    lua_pushliteral(L, "load: binary chunks are refused; a script loads only text");
    return 2;
  }
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 4, LUA_MULTRET);
  return lua_gettop(L);
}

// The guarded function's tail: the library's own function (the closure's
// first upvalue) called with every argument given, giving `results` values.
int CallGuarded(lua_State* L, int results) {
  // The function goes below its arguments, where lua_call wants it. The call is not protected, so
  // an error from the library passes through to the script's pcall.
  const int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, n, results);
  return results == LUA_MULTRET ? lua_gettop(L) : results;
}

// setmetatable, refusing a finalizer: Lua runs __gc with the hooks off,
// out of the time limit's reach. (A __gc added to a metatable later is
// never called.)
int SafeSetmetatable(lua_State* L) {
  if (lua_type(L, 2) == LUA_TTABLE) {
    lua_pushliteral(L, "__gc");
    // A raw read, as Lua itself looks for __gc without metamethods. A value of false counts too,
    // since Lua marks an object for finalization at any value but nil.
    const bool finalizer = lua_rawget(L, 2) != LUA_TNIL;
    lua_pop(L, 1);
    if (finalizer) Raise(L, "setmetatable: a script may not give a table a __gc metamethod");
  }
  return CallGuarded(L, 1);
}

// xpcall's message handler, in front of the script's: once the script is to
// stop, the script's handler is not run, since Lua runs a handler for an
// error raised by the hook with the hooks off.
int GuardedHandler(lua_State* L) {
  lua_settop(L, 1);
  if (HostOf(L).stop != ScriptStop::Finished) return 1;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

// Puts the script's handler into a GuardedHandler closure at the same argument position, then
// calls the library's xpcall, so the function and its arguments stay where they were.
int SafeXpcall(lua_State* L) {
  luaL_checkany(L, 2);
  lua_pushvalue(L, 2);
  lua_pushcclosure(L, GuardedHandler, 1);
  lua_replace(L, 2);
  return CallGuarded(L, LUA_MULTRET);
}

// What a Lua pattern may cost on a subject of `length` bytes: each
// repetition (* + -), back reference or balance can multiply the matcher's
// work by the subject's length, each optional item (?) double it.
double PatternSteps(const char* p, std::size_t patternLength, double length, bool anchored) {
  // An estimate made by reading the pattern, not by matching. A pass of the loop takes one item,
  // such as a character, a % class or a set, with its suffix. On 1000 bytes, a*b gives 1001 x 1001
  // x 3, about 3 million, and passes; a*b*c gives 1001^3 x 5, about 5 billion, and is refused;
  // anchored as ^a*b*c it comes to about 6 million.
  int repetitions = 0;
  int optional = 0;
  std::size_t i = anchored ? 1 : 0;
  while (i < patternLength) {
    std::size_t end = i + 1;
    if (p[i] == '%' && end < patternLength) {
      const char c = p[end];
      if (c >= '1' && c <= '9') ++repetitions;
      if (c == 'b') {
        ++repetitions;
        // %bxy is four bytes long: end goes from i + 1 to i + 3 here and to i + 4 below.
        end = std::min(patternLength, end + 2);
      } else if (c == 'f') {
        // A frontier, %f[set], consumes nothing and takes no suffix, so it adds no cost and the
        // loop moves on without looking for one.
        ++end;
        if (end < patternLength && p[end] == '[') {
          ++end;
          if (end < patternLength && p[end] == '^') ++end;
          do {
            if (end < patternLength && p[end] == '%') ++end;
            ++end;
          } while (end < patternLength && p[end] != ']');
          ++end;
        }
        i = end;
        continue;
      }
      ++end;
    } else if (p[i] == '[') {
      if (end < patternLength && p[end] == '^') ++end;
      // The body runs before the test, so a ] right after [ or [^ is a member of the set: []a]
      // ends at its second ]. The byte after a % is skipped, so %] does not end the set either.
      do {
        if (end < patternLength && p[end] == '%') ++end;
        ++end;
      } while (end < patternLength && p[end] != ']');
      ++end;
    }
    if (end < patternLength && (p[end] == '*' || p[end] == '+' || p[end] == '-')) {
      ++repetitions;
      ++end;
    } else if (end < patternLength && p[end] == '?') {
      ++optional;
      ++end;
    }
    i = end;
  }
  // An unanchored match may start at each position of the subject, its end included, hence length
  // + 1.
  const double starts = anchored ? 1 : length + 1;
  // The product is a double because it can be huge; should it reach infinity, it still compares as
  // over the cap. Stopping at 64 optional items changes no verdict, as 2^29 is already more than
  // 5e8.
  return starts * std::pow(length + 1, repetitions) * std::pow(2.0, std::min(optional, 64)) *
         std::max<double>(1, static_cast<double>(patternLength));
}

// string.find, match, gmatch and gsub, refusing a pattern whose matcher
// could outlast the time limit on the subject given: it runs in C, out of
// the hook's reach. Upvalue 1 is the library's function, upvalue 2 its name.
int GuardedPattern(lua_State* L) {
  std::size_t length = 0;
  std::size_t patternLength = 0;
  const char* subject = lua_tolstring(L, 1, &length);
  const char* pattern = lua_tolstring(L, 2, &patternLength);
  const char* name = lua_tostring(L, lua_upvalueindex(2));
  if (subject != nullptr && pattern != nullptr) {
    const bool isFind = std::strcmp(name, "find") == 0;
    // With plain set, find looks for the text itself and * + - mean nothing, so the cost is the
    // product of the two lengths.
    const bool plain = isFind && lua_toboolean(L, 4);
    // gmatch takes a leading ^ as an ordinary character, so there it does not limit the match to
    // one start.
    const bool anchored = patternLength > 0 && pattern[0] == '^' && std::strcmp(name, "gmatch") != 0;
    const double steps = plain ? static_cast<double>(length + 1) * static_cast<double>(patternLength + 1)
                               : PatternSteps(pattern, patternLength, static_cast<double>(length), anchored);
    if (steps > kMaxPatternSteps) {
      Raise(L, std::string("string.") + name + ": the pattern could take too long on a subject of " +
                   std::to_string(length) + " bytes; use a shorter subject or fewer repetitions (* + - ?)");
    }
  }
  return CallGuarded(L, LUA_MULTRET);
}

// string.rep: an empty result comes at once (the library would loop over
// the count, however large, copying nothing).
int GuardedRep(lua_State* L) {
  std::size_t length = 0;
  std::size_t separator = 0;
  luaL_checklstring(L, 1, &length);
  const lua_Integer count = luaL_checkinteger(L, 2);
  luaL_optlstring(L, 3, "", &separator);
  // Covers no copies, nothing to copy or separate, and a single copy of nothing. rep("", 3, ",")
  // is not among them, as it gives ",,". A result with bytes in it is bounded by the memory cap
  // instead.
  if (count <= 0 || (length == 0 && (separator == 0 || count == 1))) {
    lua_pushliteral(L, "");
    return 1;
  }
  return CallGuarded(L, 1);
}

// table.move, bounded: it copies element by element in C.
int GuardedMove(lua_State* L) {
  const lua_Integer first = luaL_checkinteger(L, 2);
  const lua_Integer last = luaL_checkinteger(L, 3);
  // The difference is one less than the number of elements, hence >=: moving 1 to 16777216 is let
  // through and 1 to 16777217 is refused.
  if (last >= first && (last - first >= kMaxTableMove || last - first < 0)) {
    Raise(L, "table.move: at most " + std::to_string(kMaxTableMove) + " elements at a time");
  }
  return CallGuarded(L, LUA_MULTRET);
}

// Replaces a library function with a closure that holds the old function as upvalue 1, where
// CallGuarded finds it, and its name as upvalue 2, which GuardedPattern reads. Method calls such
// as s:find look in the same string table, so they are guarded too.
void Wrap(lua_State* L, const char* library, const char* name, lua_CFunction guard) {
  lua_getglobal(L, library);
  lua_getfield(L, -1, name);
  lua_pushstring(L, name);
  lua_pushcclosure(L, guard, 2);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
}

void Remove(lua_State* L, const char* library, const char* name) {
  if (library == nullptr) {
    lua_pushnil(L);
    lua_setglobal(L, name);
    return;
  }
  lua_getglobal(L, library);
  lua_pushnil(L);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
}

void NewMetatable(lua_State* L, const char* type, std::initializer_list<Method> methods) {
  luaL_newmetatable(L, type);
  for (const Method& m : methods) {
    lua_pushcfunction(L, m.function);
    lua_setfield(L, -2, m.name);
  }
  // With __metatable set, getmetatable gives the script this string instead of the table, so the
  // metamethods cannot be taken out or replaced.
  lua_pushliteral(L, "locked");
  lua_setfield(L, -2, "__metatable");
  lua_pop(L, 1);
}

// Builds the sandbox's globals; runs protected, so that running out of
// memory here is an error like any other.
int SetUp(lua_State* L) {
  Host& h = HostOf(L);
  const std::string* name = static_cast<const std::string*>(lua_touserdata(L, 1));
  // io, os, debug and package are not opened, so the script has none of their functions.
  // luaL_requiref leaves its module on the stack; the settop below drops the modules and keeps the
  // name pointer at 1.
  luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  luaL_requiref(L, LUA_UTF8LIBNAME, luaopen_utf8, 1);
  luaL_requiref(L, LUA_COLIBNAME, luaopen_coroutine, 1);
  lua_settop(L, 1);

  // dofile and loadfile read files, and string.dump makes binary chunks. The wrappers that follow
  // capture whatever function stands under the name, so the libraries must be open first and a
  // second wrapping would nest.
  Remove(L, nullptr, "dofile");
  Remove(L, nullptr, "loadfile");
  Remove(L, "string", "dump");
  lua_getglobal(L, "load");
  lua_pushcclosure(L, SafeLoad, 1);
  lua_setglobal(L, "load");
  lua_getglobal(L, "setmetatable");
  lua_pushcclosure(L, SafeSetmetatable, 1);
  lua_setglobal(L, "setmetatable");
  lua_getglobal(L, "xpcall");
  lua_pushcclosure(L, SafeXpcall, 1);
  lua_setglobal(L, "xpcall");
  lua_pushcfunction(L, Print);
  lua_setglobal(L, "print");
  for (const char* f : {"find", "match", "gmatch", "gsub"}) Wrap(L, "string", f, GuardedPattern);
  Wrap(L, "string", "rep", GuardedRep);
  Wrap(L, "table", "move", GuardedMove);

  // math.random's seed: the one asked for, or the time.
  lua_getglobal(L, "math");
  lua_getfield(L, -1, "randomseed");
  if (h.options->seed) {
    lua_pushinteger(L, static_cast<lua_Integer>(*h.options->seed));
  } else {
    lua_pushinteger(L, static_cast<lua_Integer>(Clock::now().time_since_epoch().count()));
  }
  lua_call(L, 1, 0);
  lua_pop(L, 1);

  // The metatables are registered before the image userdata is made, since luaL_setmetatable finds
  // them by name.
  NewMetatable(L, kLevelType,
               {{"__index", LevelIndex}, {"__newindex", LevelNewIndex}, {"__tostring", LevelToString},
                {"__eq", LevelEqual}});
  NewMetatable(L, kImageType, {{"__index", ImageIndex}, {"__newindex", ImageNewIndex}});
  NewMetatable(L, kLevelsType, {{"__index", LevelsIndex}, {"__newindex", LevelsNewIndex}, {"__len", LevelsLength}});
  lua_newuserdatauv(L, 0, 0);
  luaL_setmetatable(L, kImageType);
  lua_setglobal(L, "image");

  // arg follows the standalone interpreter: arg[0] is the script's name and the arguments start at
  // arg[1]. Index 0 lies outside the array part, hence the one extra slot.
  lua_createtable(L, static_cast<int>(h.options->arguments.size()), 1);
  lua_pushlstring(L, name->data(), name->size());
  lua_rawseti(L, -2, 0);
  for (std::size_t i = 0; i < h.options->arguments.size(); ++i) {
    const std::string& a = h.options->arguments[i];
    lua_pushlstring(L, a.data(), a.size());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  lua_setglobal(L, "arg");
  return 0;
}

// The line an error message names after the chunk's name ("name:12: ...").
int LineOf(const std::string& message, const std::string& name) {
  // With the name a.lua, "a.lua:12: text" gives 12. A message without that prefix, or whose digits
  // are not followed by a colon, gives 0.
  if (message.compare(0, name.size() + 1, name + ":") != 0) return 0;
  std::size_t i = name.size() + 1;
  int line = 0;
  while (i < message.size() && message[i] >= '0' && message[i] <= '9' && line < 1000000000) {
    line = line * 10 + (message[i] - '0');
    ++i;
  }
  return i < message.size() && message[i] == ':' ? line : 0;
}

std::string ErrorText(lua_State* L) {
  std::size_t length = 0;
  // The type is tested first because lua_tolstring would turn a number into text. A table with
  // __tostring is described by its type alone, as calling the metamethod would run script code
  // outside a protected call.
  const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
  if (text != nullptr) return std::string(text, length);
  return std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
}

// Owns the lua_State of one run. The Host must be declared before it, so that it is destroyed
// after it. Copying is off, as two owners would close the same state twice.
class State {
 public:
  explicit State(Host& host) : L_(lua_newstate(Allocate, &host)) {
    host.L = L_;
    if (L_ != nullptr) *static_cast<Host**>(lua_getextraspace(L_)) = &host;
  }
  ~State() {
    if (L_ != nullptr) lua_close(L_);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  lua_State* get() const { return L_; }

 private:
  lua_State* L_;
};

}  // namespace

// Whole MiB print without a decimal: 2097152 is "2 MiB", 1572864 is "1.5 MiB", 1536 is "1.5 KiB"
// and 1000 is "1000 bytes".
std::string SizeText(std::size_t bytes) {
  char text[64];
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) {
    std::snprintf(text, sizeof text, "%zu MiB", bytes >> 20);
  } else if (bytes >= (std::size_t{1} << 20)) {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  } else if (bytes >= 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%zu bytes", bytes);
  }
  return text;
}

// Each run gets a fresh Lua state, so no global carries over to the next. Nothing here rolls the
// world back: calls it took before a stop or an error are not undone by this function.
ScriptResult RunScript(std::string_view source, const std::string& name, ScriptWorld& world,
                       const ScriptOptions& options) {
  Host host;
  host.world = &world;
  host.options = &options;
  host.limit = options.memoryLimit;
  // The clamp keeps the conversion to clock ticks in range. Time spent in SetUp counts, as the
  // deadline is fixed first. Even with a limit of 0, a script that ends before the hook's first
  // run can finish.
  const double seconds = std::clamp(options.timeLimitSeconds, 0.0, 1e7);
  host.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

  ScriptResult result;
  State state(host);
  lua_State* L = state.get();
  // lua_newstate gives null when the allocator refuses its first blocks, and no Lua call may be
  // made then.
  if (L == nullptr) {
    result.stop = ScriptStop::MemoryLimit;
    result.message = "the script could not start: its memory limit of " + SizeText(host.limit) + " is too small";
    return result;
  }
  lua_sethook(L, Hook, LUA_MASKCOUNT, kHookInterval);

  const auto finish = [&](int status) {
    // stop comes first: a script can catch the stop's error in pcall and even end normally, and
    // the run must still be reported as stopped. In the error branch, ErrorText expects the error
    // object on top of the stack, where lua_pcall and the loader leave it.
    if (host.stop != ScriptStop::Finished) {
      result.stop = host.stop;
      result.message = LimitText(host);
    } else if (status != LUA_OK) {
      result.stop = status == LUA_ERRMEM ? ScriptStop::MemoryLimit : ScriptStop::Error;
      result.message = status == LUA_ERRMEM ? MemoryLimitText(host.limit) : ErrorText(L);
      result.line = LineOf(result.message, name);
    } else {
      result.stop = ScriptStop::Finished;
    }
  };

  lua_pushcfunction(L, SetUp);
  lua_pushlightuserdata(L, const_cast<std::string*>(&name));
  int status = lua_pcall(L, 1, 0, 0);
  if (status != LUA_OK || host.stop != ScriptStop::Finished) {
    finish(status);
    return result;
  }
  // The = makes Lua use the name as it stands in messages instead of the [string "..."] form,
  // which gives LineOf the prefix it looks for.
  const std::string chunkName = "=" + name;
  status = luaL_loadbufferx(L, source.data(), source.size(), chunkName.c_str(), "t");
  if (status == LUA_OK) status = lua_pcall(L, 0, 0, 0);
  finish(status);
  return result;
}

}  // namespace trinket::script
