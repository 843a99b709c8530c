// The level canvas: laying the window out for the level's orientation,
// drawing the map from the tile strip, painting tiles with the left button,
// the right-button read-out, and the tile palette. The pixels are drawn by
// the core's level renderer and the rules are the level's; this file routes
// the events and moves the controls.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include "editor/editing_tools.h"
#include "editor/form1.h"
#include "graphics/base_conv.h"
#include "graphics/level_renderer.h"
#include "platform/mouse_up_check_box.h"
#include "platform/picture_box.h"
#include "platform/shape.h"
#include "rom/number_text.h"

namespace trinket {

namespace {

struct Layout {
  QSize canvas, frame;
  int check1Top;
  QPoint command1, command2, command3, hscroll1, vscroll1, vscroll2, picSprite, combo1, combo2;
};

const Layout kHorizontal{{512, 240}, {528, 256}, 256,        {0, 288},   {0, 328},
                         {0, 368},   {0, 408},   {232, 264}, {248, 264}, {208, 336},
                         {8, 440},   {8, 464}};
const Layout kVertical{{256, 480}, {272, 496}, 496,      {288, 0},   {288, 40},
                       {288, 80},  {288, 120}, {520, 0}, {536, 0},   {500, 48},
                       {296, 160}, {296, 184}};

// Upper-case hexadecimal without leading zeros; a minus sign for numbers
// below zero, which the palette hover meets when a drag leaves it.
QString Hex(int n) {
  if (n < 0) return "-" + QString::fromStdString(HexDigits(-static_cast<std::int64_t>(n)));
  return QString::fromStdString(HexDigits(n));
}

}  // namespace

void Form1::RenderLevel() {
  session.renderLevel(Check1->isChecked());
  const Layout& l = session.level().RowWidth == kVerticalRowWidth ? kVertical : kHorizontal;

  Shape1->resize(l.frame);
  Check1->move(Check1->x(), l.check1Top);
  Command1->move(l.command1);
  Command2->move(l.command2);
  Command3->move(l.command3);
  HScroll1->move(l.hscroll1);
  VScroll1->move(l.vscroll1);
  VScroll2->move(l.vscroll2);
  PicSprite->move(l.picSprite);
  Combo1->move(l.combo1);
  Combo2->move(l.combo2);
  PicEditing->refresh();

  Command2->setText(QStringLiteral("Load Level %1").arg(HScroll1->value() + 1));
  tools->levelLaidOut();
}

void Form1::RenderTile(int pstn) { session.renderTile(pstn); }

QString Form1::TileDescription(int WhichTile) {
  struct Entry {
    const char* key;
    const char* text;
  };
  static constexpr Entry kDescriptions[] = {
      {"0", "Wall"},
      {"1", "Stairs: Right"},
      {"2", "Stairs: Left"},
      {"B", "Space"},
      {"C", "Pipe: Facing Up"},
      {"D", "Pipe: Facing Down"},
      {"F", "Floor Surface"},
      {"20", "Pipe: Vertical"},
      {"21", "Pipe: Horizontal"},
      {"22", "Pipe: Elbow"},
      {"23", "Pipe: Elbow"},
      {"24", "Pipe: Elbow"},
      {"25", "Pipe: Elbow"},
      {"3D", "Floor"},
      {"50", "Door: Up 3 blocks, Right 1"},
      {"51", "Door: Up 3 blocks, Left 1"},
      {"52", "Door: Down 3 blocks, Right 1"},
      {"53", "Door: Down 3 blocks, Left 1"},
  };
  const std::string key = BaseConv::ToBase(WhichTile, 16);
  for (const Entry& e : kDescriptions) {
    if (key == e.key) return e.text;
  }
  return QString();
}

void Form1::PicEditing_MouseDown(int button, Qt::KeyboardModifiers shift, double x, double y) {
  if (tools->PicEditing_MouseDown(button, shift, x, y)) return;  // a tool other than the brush
  if (button == kLeftButton) {
    if (session.level().PlacingObject) {
      PlaceObject(x, y);
      return;
    }
    session.startStroke();
    PicEditing_MouseMove(button, shift, x, y);
  } else if (button == kRightButton) {
    // Before the first level is drawn there is no map to read from; and a
    // press lands outside the canvas only while another button pressed on it
    // is held, where there is no cell to read.
    if (const std::optional<std::uint8_t> tile = session.readTile(x, y)) {
      Label1->setText("Tile : " + Hex(*tile));
    }
    if (Check1->isChecked()) CheckOverSprite(button, shift, x, y);
  }
}

void Form1::PicEditing_MouseMove(int button, Qt::KeyboardModifiers shift, double x, double y) {
  if (tools->PicEditing_MouseMove(button, shift, x, y)) return;
  const std::optional<MapCell> cell = session.paintAt(x, y);
  if (!cell) return;
  Label1->setText(QStringLiteral("%1 x %2").arg(cell->column).arg(cell->row));
}

void Form1::PicEditing_MouseUp(int button, Qt::KeyboardModifiers shift, double x, double y) {
  tools->PicEditing_MouseUp(button, shift, x, y);
  session.releaseOnCanvas(button == kLeftButton, Check1->isChecked());
}

void Form1::PicTileBox_MouseDown(int, Qt::KeyboardModifiers, double x, double y) {
  session.selectTile(x, y);
}

void Form1::PicTileBox_MouseMove(int, Qt::KeyboardModifiers, double x, double y) {
  const int n = Level::PaletteNumberAt(x, y);
  Label1->setText(tools->paletteHoverText(n, Hex(n) + "  " + TileDescription(n)));
}

}  // namespace trinket
