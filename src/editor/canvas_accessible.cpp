// Editing from the keyboard, and what a screen reader hears: the cell cursor
// on the focused canvas (arrows move it, Shift+arrows grow a selection,
// Space or Enter paints, Ctrl+Space picks and places an object), the arrow
// keys on the palette, and the accessible descriptions of both, which Qt's
// accessibility interfaces carry to assistive tools.
#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>

#include "editor/editing_tools.h"
#include "editor/form1.h"
#include "platform/mouse_up_check_box.h"
#include "platform/picture_box.h"
#include "rom/number_text.h"
#include "rom/object_table.h"

namespace trinket {

namespace {

QString HexTile(int tile) { return QString::fromStdString(HexDigits(static_cast<std::uint64_t>(tile))); }

// The middle of a cell, in canvas pixels: where a press on it would land.
double Middle(int cell) { return 16.0 * cell + 8; }

}  // namespace

QString EditorTools::cursorText() const {
  const int width = rowWidth();
  if (width == 0) return QStringLiteral("no level");
  const int c = cursor_.x();
  const int r = cursor_.y();
  const int tile = form_.session.level().LevelTiles[static_cast<std::size_t>(c + r * width)];
  QString text = QStringLiteral("row %1, column %2: tile %3").arg(r).arg(c).arg(HexTile(tile));
  const QString description = Form1::TileDescription(tile);
  if (!description.isEmpty()) text += ", " + description;
  QStringList here;
  for (const ObjectEntry& o : kObjectTable) {
    if (!IsPlaced(form_.session.level().LevelObjects, o)) continue;
    if (form_.session.level().LevelObjects[static_cast<std::size_t>(o.offset)] == c &&
        form_.session.level().LevelObjects[static_cast<std::size_t>(o.offset + 1)] == r) {
      here.append(QString::fromLatin1(o.name));
    }
  }
  if (!here.isEmpty()) text += "; " + here.join(", ") + " here";
  if (const std::optional<CellRect> s = form_.session.selection(); s && s->contains(c, r)) text += "; selected";
  return text;
}

QString EditorTools::selectedTileText() const {
  const int tile = form_.session.level().SelectedTile;
  QString text = QStringLiteral("tile %1").arg(HexTile(tile));
  const QString description = Form1::TileDescription(tile);
  if (!description.isEmpty()) text += ", " + description;
  if (form_.session.level().loaded()) {
    const int uses = CountTileUses(form_.session.level().LevelTiles, static_cast<std::uint8_t>(tile));
    text += uses == 1 ? QStringLiteral(", used once in this level")
                      : QStringLiteral(", used %1 times in this level").arg(uses);
  }
  return text;
}

void EditorTools::announce(QWidget* widget) {
  const QString text = widget == form_.PicEditing ? cursorText() : selectedTileText();
  if (widget->accessibleDescription() == text) return;
  widget->setAccessibleDescription(text);
  QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&event);
}

void EditorTools::cursorMoved() {
  cursorShown_ = form_.PicEditing->hasFocus();
  showStatus(cursorText());
  announce(form_.PicEditing);
  overlayChanged();
}

void EditorTools::moveCursor(int dc, int dr, bool extend) {
  if (rowWidth() == 0) return;
  if (extend && !cursorAnchor_) cursorAnchor_ = cursor_;
  if (!extend) cursorAnchor_.reset();
  cursor_.setX(std::clamp(cursor_.x() + dc, 0, rowWidth() - 1));
  cursor_.setY(std::clamp(cursor_.y() + dr, 0, mapRows() - 1));
  if (cursorAnchor_) {
    form_.session.selectCells(
        CellRect::Spanning(cursorAnchor_->x(), cursorAnchor_->y(), cursor_.x(), cursor_.y()));
  }
  if (pasting()) pasteCell_ = cursor_;
  cursorMoved();
}

bool EditorTools::canvasKey(int key, Qt::KeyboardModifiers modifiers) {
  const bool shift = modifiers.testFlag(Qt::ShiftModifier);
  const bool control = modifiers.testFlag(Qt::ControlModifier);
  switch (key) {
    case Qt::Key_Left: moveCursor(-1, 0, shift); return true;
    case Qt::Key_Right: moveCursor(1, 0, shift); return true;
    case Qt::Key_Up: moveCursor(0, -1, shift); return true;
    case Qt::Key_Down: moveCursor(0, 1, shift); return true;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      break;
    default:
      return false;
  }
  if (rowWidth() == 0) return true;
  const double x = Middle(cursor_.x());
  const double y = Middle(cursor_.y());
  if (pasting() && !control) {
    pasteAt(cursor_.x(), cursor_.y());
    announce(form_.PicEditing);
    return true;
  }
  if (control && key == Qt::Key_Space) {
    if (form_.session.level().PlacingObject) {
      // The second Ctrl+Space puts the picked object here, as a left press
      // and its release would.
      form_.PicEditing_MouseDown(kLeftButton, Qt::NoModifier, x, y);
      form_.PicEditing_MouseUp(kLeftButton, Qt::NoModifier, x, y);
    } else {
      // The first picks the object standing here, or else the one the
      // object selector shows.
      if (form_.Check1->isChecked()) form_.CheckOverSprite(kRightButton, Qt::NoModifier, x, y);
      if (!form_.session.level().PlacingObject) form_.PicSprite_MouseDown(kLeftButton, Qt::NoModifier, 0, 0);
    }
    announce(form_.PicEditing);
    return true;
  }
  // Space and Enter paint the cell with the brush, whatever the tool: one
  // stroke of one cell.
  form_.session.startStroke();
  form_.PicEditing_MouseMove(kLeftButton, Qt::NoModifier, x, y);
  form_.PicEditing_MouseUp(kLeftButton, Qt::NoModifier, x, y);
  announce(form_.PicEditing);
  return true;
}

bool EditorTools::paletteKey(int key) {
  int step = 0;
  switch (key) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Up: step = -16; break;
    case Qt::Key_Down: step = 16; break;
    default: return false;
  }
  const int tile = form_.session.level().SelectedTile + step;
  if (tile < 0 || tile >= kMetatileCount) return true;
  // As a press on the tile's cell of the palette would select it.
  const double x = kPalettePitch * (tile % 16) + 8.0;
  const double y = kPalettePitch * (tile / 16) + 8.0;
  form_.PicTileBox_MouseDown(kLeftButton, Qt::NoModifier, x, y);
  form_.PicTileBox_MouseMove(0, Qt::NoModifier, x, y);
  announce(form_.PicTileBox);
  return true;
}

}  // namespace trinket
