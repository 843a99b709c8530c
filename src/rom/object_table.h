// The twenty objects of a level's record: where each one's bytes lie, its
// name, its group and the sprite it is drawn with, and the sprites of the
// item types.
#pragma once

#include <array>
#include <cstdint>

#include "rom/rom_layout.h"

namespace trinket {

enum class ObjectGroup { Character, Collectible, Item };

struct ObjectEntry {
  const char* name;
  int offset;  // of the column byte in the record; the row byte follows
  int sprite;  // for items, looked up from the item type instead
  ObjectGroup group;
};

inline constexpr int kObjectCount = 20;
inline constexpr int kFirstCollectible = 8;
inline constexpr int kFirstItem = 16;

inline constexpr std::array<ObjectEntry, kObjectCount> kObjectTable{{
    {"Player", 2, 19, ObjectGroup::Character},
    {"Grey Enemy 1", 4, 32, ObjectGroup::Character},
    {"Green Enemy", 6, 32, ObjectGroup::Character},
    {"Orange Enemy", 8, 32, ObjectGroup::Character},
    {"Grey Enemy 2", 10, 32, ObjectGroup::Character},
    {"Enemy 5", 12, 56, ObjectGroup::Character},
    {"Enemy 6", 14, 80, ObjectGroup::Character},
    {"Enemy 7", 16, 46, ObjectGroup::Character},
    {"Trinket 1", 18, 66, ObjectGroup::Collectible},
    {"Trinket 2", 20, 66, ObjectGroup::Collectible},
    {"Trinket 3", 22, 66, ObjectGroup::Collectible},
    {"Trinket 4", 24, 66, ObjectGroup::Collectible},
    {"Trinket 5", 26, 66, ObjectGroup::Collectible},
    {"Trinket 6", 28, 66, ObjectGroup::Collectible},
    {"Trinket 7", 30, 66, ObjectGroup::Collectible},
    {"Trinket 8", 32, 66, ObjectGroup::Collectible},
    {"Misc. Item 1", 34, 0, ObjectGroup::Item},
    {"Misc. Item 2", 38, 0, ObjectGroup::Item},
    {"Misc. Item 3", 42, 0, ObjectGroup::Item},
    {"Misc. Item 4", 46, 0, ObjectGroup::Item},
}};

// An item's four bytes: column, row, item type, and a fourth byte nothing
// interprets.
inline constexpr int kItemTypeByte = 2;
inline constexpr int kItemExtraByte = 3;

inline constexpr int kItemTypeCount = 10;        // the types the selector offers, 0..9
inline constexpr int kFirstHiddenItemType = 6;   // types from here on are not drawn
inline constexpr std::array<int, kItemTypeCount> ItemSprite{76, 74, 72, 71, 69, 70, 0, 0, 0, 0};
// An item type beyond the table has no sprite of its own; its preview shows
// sprite 0, like the types that are never drawn.
inline constexpr int kUnknownItemSprite = 0;

constexpr bool IsObjectIndex(int object) { return object >= 0 && object < kObjectCount; }

// An object whose column and row are both 0 is absent: it is not on the map
// and is drawn nowhere. Every other position is a placed object.
constexpr bool IsAbsentPosition(int column, int row) { return column == 0 && row == 0; }
constexpr bool IsPlaced(const LevelObjectBuffer& objects, const ObjectEntry& object) {
  return !IsAbsentPosition(objects[object.offset], objects[object.offset + 1]);
}
constexpr bool IsItem(int object) { return object >= kFirstItem && object < kObjectCount; }

// Record offsets of an item's type and fourth byte.
constexpr int ItemTypeOffset(int object) { return kObjectTable[object].offset + kItemTypeByte; }
constexpr int ItemExtraOffset(int object) { return kObjectTable[object].offset + kItemExtraByte; }

// The sprite an item of type `type` shows in the preview.
constexpr int ItemPreviewSprite(int type) {
  return type >= 0 && type < kItemTypeCount ? ItemSprite[type] : kUnknownItemSprite;
}
// Whether an item of type `type` is drawn on the map.
constexpr bool ItemTypeIsDrawn(int type) { return type < kFirstHiddenItemType; }

static_assert(kObjectTable[kFirstCollectible - 1].offset + 2 == kObjectTable[kFirstCollectible].offset);
static_assert(kObjectTable[kFirstItem].offset == 34);
static_assert(ItemExtraOffset(kObjectCount - 1) + 1 == kLevelObjectBytes);

}  // namespace trinket
