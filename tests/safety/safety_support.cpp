// Drawing checks of the reliability suites.
#include "safety/safety_support.h"

#include "graphics/canvases.h"
#include "platform/mouse_up_check_box.h"
#include "rom/object_table.h"

namespace trinket::test {

std::vector<int> CellsNotShowingTheirTile(const Form1& form) {
  const int width = form.session.level().RowWidth;
  std::set<std::pair<int, int>> covered;
  if (form.Check1->isChecked()) {
    for (const ObjectEntry& o : kObjectTable) {
      const int c = form.session.level().LevelObjects[o.offset];
      const int r = form.session.level().LevelObjects[o.offset + 1];
      // A column and row that are both 0 mark an absent object: it covers nothing, so cell (0, 0)
      // is still compared.
      if (c == 0 && r == 0) continue;
      covered.insert({c, r});
      if (o.group == ObjectGroup::Character) covered.insert({c, r - 1});  // its top half
    }
  }
  std::vector<int> wrong;
  // Keeps a zero width away from the modulo and division below; the empty result then looks the
  // same as that of a correct drawing.
  if (width <= 0) return wrong;
  const Surface& canvas = form.session.canvases().PicEditing;
  const Surface& strip = form.session.canvases().PicTiles;
  for (int p = 0; p < kLevelTileCount; ++p) {
    const int c = p % width;
    const int r = p / width;
    if (covered.count({c, r}) != 0) continue;
    const int tile = form.session.level().LevelTiles[p];
    bool same = true;
    for (int y = 0; y < kTileSize && same; ++y) {
      for (int x = 0; x < kTileSize && same; ++x) {
        // Map cells and strip tiles both start 16 pixels apart: with a width of 32, p = 33 is
        // column 1, row 1, so the canvas from (16, 16) is compared with the strip from x = 16 *
        // tile.
        same = canvas.pixel(16 * c + x, 16 * r + y) == strip.pixel(16 * tile + x, y);
      }
    }
    if (!same) wrong.push_back(p);
  }
  return wrong;
}

bool SpriteStripColoursValid(const Surface& strip) {
  // A strip without pixels passes, so the caller has to check its size separately.
  for (int y = 0; y < strip.height(); ++y) {
    for (int x = 0; x < strip.width(); ++x) {
      const Rgb c = strip.pixel(x, y);
      if (c != kBlack && c != kGrey1 && c != kGrey2 && c != kWhite && c != kSpriteBack &&
          c != kStripBack) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace trinket::test
