// Fuzz target: the level path of the real editor window. Each input is an
// edit script and an image description (level_script.h, image_input.h). A
// Form1 is made for the input on the offscreen platform, opens the image
// (held in memory behind the file seam), and the script drives it through
// its controls: mouse events sent to the canvas, the palette, the preview and
// "Show Sprites", values set on the selectors and lists, key presses, the
// buttons, the starting-level menu item. Controls that are disabled are not
// used, as a user could not use them.
//
// Checked on the way, besides what the sanitizers catch:
// - everything LevelOracle checks: a load fills the buffers with exactly the
//   level's slot bytes; nothing but a save or the starting-level command
//   writes, the latter only its byte; a save writes exactly the selected
//   slot, in order, up to the first write that fails; what a save writes
//   differs from the loaded level only where the script edited;
// - a load draws the level: the canvas has its orientation's size and shows
//   every cell from the tile strip and the objects over them (ShadowCanvas);
// - Undo and Redo of the Edit menu, when enabled, write nothing;
// - "Saved!" appears exactly when all 530 writes and the sync that ends the
//   save went through, and a failed save (a failed sync too) always shows a
//   message.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QAction>
#include <QMenu>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "editor/editing_tools.h"
#include "editor/form1.h"
#include "image_input.h"
#include "level_oracle.h"
#include "level_script.h"
#include "memory_file.h"
#include "shadow_canvas.h"
#include "platform/mouse_up_check_box.h"
#include "platform/picture_box.h"
#include "platform/prompts.h"
#include "session/cell_block.h"

namespace trinket::fuzz {
namespace {

constexpr int kMaxStrokeMoves = 4;
constexpr int kMaxAnswerLength = 8;
constexpr int kPageUpKey = Qt::Key_PageUp;
constexpr int kPageDownKey = Qt::Key_PageDown;

class RecordingPrompts : public Prompts {
 public:
  MsgAnswer MsgBox(const QString&, const QString&, MsgIcon, MsgButtons buttons) override {
    ++messages;
    if (buttons == MsgButtons::Ok) return MsgAnswer::Ok;
    // A question's answer is No unless the script said Yes for the next one.
    const MsgAnswer answer = yesToNext ? MsgAnswer::Yes : MsgAnswer::No;
    yesToNext = false;
    return answer;
  }
  QString InputBox(const QString&, const QString&, const QString&) override {
    ++inputs;
    if (answers.empty()) return QString();
    QString a = answers.front();
    answers.pop_front();
    return a;
  }
  int messages = 0;
  int inputs = 0;
  std::deque<QString> answers;
  bool yesToNext = false;
};

class Session {
 public:
  explicit Session(Bytes image) : file_(std::move(image)), form_(prompts_, file_), oracle_(file_) {}

  void run(ScriptReader& script) {
    // What the clipboard holds comes from the script alone.
    QApplication::clipboard()->clear();
    open();
    for (int i = 0; i < kMaxOperations && !script.done(); ++i) step(script);
    // Every session ends with a save of the level in memory, when it can.
    if (form_.Command3->isEnabled()) save(0);
    QCoreApplication::sendPostedEvents();
  }

 private:
  void open() {
    if (!form_.session.openImage(kMemoryFilePath).ok()) Fail("cannot open");
    form_.RomLoaded();
    if (form_.Check2->isChecked()) loaded();
  }

  void step(ScriptReader& s) {
    const auto op = DecodeOp(s.byte());
    if (trace_) std::fprintf(stderr, "op %d\n", static_cast<int>(op));
    const LevelOracle::Mark mark = oracle_.mark();
    switch (op) {
      case Op::PickTile: {
        const QPointF at(PalettePixel(s.byte()), PalettePixel(s.byte()));
        mouse(form_.PicTileBox, QEvent::MouseButtonPress, Qt::LeftButton, at);
        mouse(form_.PicTileBox, QEvent::MouseButtonRelease, Qt::LeftButton, at);
        mouse(form_.PicTileBox, QEvent::MouseMove, Qt::NoButton, at);
        break;
      }
      case Op::Stroke: {
        QPointF at = canvasPoint(s);
        leftPress(at);
        const int moves = s.byte() % (kMaxStrokeMoves + 1);
        for (int i = 0; i < moves; ++i) {
          at = canvasPoint(s);
          mouse(form_.PicEditing, QEvent::MouseMove, Qt::LeftButton, at, Qt::LeftButton);
        }
        mouse(form_.PicEditing, QEvent::MouseButtonRelease, Qt::LeftButton, at);
        break;
      }
      case Op::RightPress: {
        const QPointF at = canvasPoint(s);
        mouse(form_.PicEditing, QEvent::MouseButtonPress, Qt::RightButton, at, Qt::RightButton);
        mouse(form_.PicEditing, QEvent::MouseButtonRelease, Qt::RightButton, at);
        break;
      }
      case Op::MiddlePress: {
        const QPointF at = canvasPoint(s);
        mouse(form_.PicEditing, QEvent::MouseButtonPress, Qt::MiddleButton, at, Qt::MiddleButton);
        mouse(form_.PicEditing, QEvent::MouseButtonRelease, Qt::MiddleButton, at);
        break;
      }
      case Op::PickFromList:
        form_.VScroll1->setValue(s.byte() % kObjectCount);
        mouse(form_.PicSprite, QEvent::MouseButtonPress, Qt::LeftButton, {4, 4});
        mouse(form_.PicSprite, QEvent::MouseButtonRelease, Qt::LeftButton, {4, 4});
        break;
      case Op::ItemType: {
        form_.VScroll1->setValue(s.byte() % kObjectCount);
        const int type = s.byte() % kItemTypeCount;
        const int object = form_.VScroll1->value();
        if (IsItem(object) && type != form_.VScroll2->value()) oracle_.maySetType(object);
        form_.VScroll2->setValue(type);
        break;
      }
      case Op::Orientation:
        form_.Combo2->setCurrentIndex(s.byte() % form_.Combo2->count());
        break;
      case Op::Tune:
        form_.Combo1->setCurrentIndex(s.byte() % form_.Combo1->count());
        break;
      case Op::ToggleSprites: {
        const QPointF at(form_.Check1->width() / 2.0, form_.Check1->height() / 2.0);
        mouse(form_.Check1, QEvent::MouseButtonPress, Qt::LeftButton, at, Qt::LeftButton);
        mouse(form_.Check1, QEvent::MouseButtonRelease, Qt::LeftButton, at);
        break;
      }
      case Op::SelectLevel: {
        const int level = s.byte() % kLevelCount;
        const bool automatic = s.byte() % 2 == 1;
        if (automatic && !levelChanges_.allow()) break;
        form_.Check2->setChecked(automatic);
        if (!form_.HScroll1->isEnabled()) break;
        const int was = form_.HScroll1->value();
        form_.HScroll1->setValue(level);
        if (level != was && form_.Check2->isChecked()) loaded();
        break;
      }
      case Op::Load:
        if (!levelChanges_.allow() || !form_.Command2->isEnabled()) break;
        click(form_.Command2);
        loaded();
        break;
      case Op::Save: {
        const int k = s.byte() | (s.byte() << 8);
        if (form_.Command3->isEnabled()) save(k % (kSlotBytes + 16));
        return;
      }
      case Op::Reload:
        if (form_.Command1->isEnabled()) click(form_.Command1);
        break;
      case Op::PageKey: {
        const bool up = s.byte() % 2 == 1;
        if (!levelChanges_.allow()) break;
        const int was = form_.HScroll1->value();
        QKeyEvent press(QEvent::KeyPress, up ? kPageUpKey : kPageDownKey, Qt::NoModifier);
        QApplication::sendEvent(form_.PicEditing, &press);
        if (form_.session.rom().isOpen() && !form_.HScroll1->isEnabled()) Fail("the level selector stayed disabled");
        if (form_.HScroll1->value() != was && form_.Check2->isChecked()) loaded();
        break;
      }
      case Op::StartingLevel: {
        QString answer;
        const int length = s.byte() % (kMaxAnswerLength + 1);
        for (int i = 0; i < length; ++i) answer += QChar(static_cast<char16_t>(s.byte() & 0x7F));
        // The menu is disabled while no image is open.
        if (!form_.mnuStuff->menuAction()->isEnabled()) break;
        prompts_.answers.push_back(answer);
        form_.mnuStartingLevel->trigger();
        prompts_.answers.clear();
        oracle_.checkStartingLevelWrites(mark);
        return;
      }
      case Op::CloseRom: {
        const bool reopen = s.byte() % 2 == 1;
        if (reopen && !levelChanges_.allow()) break;
        // Closing with unsaved edits asks first; the script closes, as it did
        // before the question was asked.
        prompts_.yesToNext = form_.session.hasUnsavedEdits() || form_.session.history().unsavedLevelWithinUndo();
        form_.mnuCloseRom->trigger();
        prompts_.yesToNext = false;
        if (form_.session.rom().isOpen()) Fail("Close Rom left the image open");
        if (reopen) open();
        break;
      }
      case Op::Undo:
      case Op::Redo: {
        // Disabled while there is nothing to undo or redo.
        QAction* action = op == Op::Undo ? form_.mnuUndo : form_.mnuRedo;
        if (action->isEnabled()) action->trigger();
        break;
      }
      case Op::SelectCells: {
        const QPointF from = canvasPoint(s);
        const QPointF to = canvasPoint(s);
        form_.tools->setTool(EditorTools::Tool::Select);
        // A press while an object waits for its cell places it, in any tool:
        // the pick is read before the press uses it up.
        if (form_.session.level().PlacingObject) oracle_.mayPlace(form_.session.level().PickedOffset);
        mouse(form_.PicEditing, QEvent::MouseButtonPress, Qt::LeftButton, from, Qt::LeftButton);
        mouse(form_.PicEditing, QEvent::MouseMove, Qt::LeftButton, to, Qt::LeftButton);
        mouse(form_.PicEditing, QEvent::MouseButtonRelease, Qt::LeftButton, to);
        form_.tools->setTool(EditorTools::Tool::Brush);
        break;
      }
      case Op::SelectAll:
        (s.byte() % 2 == 1 ? form_.tools->mnuSelectAll : form_.tools->mnuSelectNone)->trigger();
        break;
      case Op::Copy:
        form_.tools->mnuCopy->trigger();
        break;
      case Op::Paste: {
        const QPointF at = canvasPoint(s);
        form_.tools->mnuPaste->trigger();
        if (!form_.tools->pasting()) break;
        if (const std::optional<CellBlock> block =
                ParseCellBlockText(QApplication::clipboard()->text().toStdString())) {
          for (const std::uint8_t t : block->tiles) oracle_.mayPaint(t);
        }
        if (form_.session.level().PlacingObject) oracle_.mayPlace(form_.session.level().PickedOffset);
        mouse(form_.PicEditing, QEvent::MouseButtonPress, Qt::LeftButton, at, Qt::LeftButton);
        mouse(form_.PicEditing, QEvent::MouseButtonRelease, Qt::LeftButton, at);
        if (form_.tools->pasting()) Fail("a press did not place the pasted cells");
        break;
      }
      case Op::CutOrDelete:
        oracle_.mayPaint(form_.session.level().SelectedTile);
        (s.byte() % 2 == 1 ? form_.tools->mnuCut : form_.tools->mnuDelete)->trigger();
        break;
      case Op::Fill: {
        const QPointF at = canvasPoint(s);
        const bool everywhere = s.byte() % 2 == 1;
        form_.tools->setTool(EditorTools::Tool::Fill);
        oracle_.mayPaint(form_.session.level().SelectedTile);
        if (form_.session.level().PlacingObject) oracle_.mayPlace(form_.session.level().PickedOffset);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, form_.PicEditing->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, everywhere ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(form_.PicEditing, &press);
        mouse(form_.PicEditing, QEvent::MouseButtonRelease, Qt::LeftButton, at);
        form_.tools->setTool(EditorTools::Tool::Brush);
        break;
      }
      case Op::Replace: {
        const int from = s.byte();
        const int to = s.byte();
        s.byte();  // the window replaces in the selection when there is one
        oracle_.mayPaint(static_cast<std::uint8_t>(to));
        prompts_.answers.push_back(QStringLiteral("%1 %2").arg(from, 0, 16).arg(to, 0, 16));
        form_.tools->mnuReplaceTile->trigger();
        prompts_.answers.clear();
        break;
      }
      case Op::Count:
        break;
    }
    oracle_.checkNoWrites(mark, static_cast<long>(op));
    QCoreApplication::sendPostedEvents();
    if (trace_) {
      std::fprintf(stderr, "  level %d, status \"%s\", picking %d at %d, tile %d\n", form_.HScroll1->value(),
                   qPrintable(form_.Label1->text()), form_.session.level().PlacingObject, form_.session.level().PickedOffset,
                   form_.session.level().SelectedTile);
    }
  }

  QPointF canvasPoint(ScriptReader& s) {
    const std::uint8_t x = s.byte();
    const std::uint8_t y = s.byte();
    return {CanvasPixel(x), CanvasPixel(y)};
  }

  void leftPress(QPointF at) {
    if (form_.session.level().PlacingObject) {
      oracle_.mayPlace(form_.session.level().PickedOffset);
    } else {
      oracle_.mayPaint(form_.session.level().SelectedTile);
    }
    mouse(form_.PicEditing, QEvent::MouseButtonPress, Qt::LeftButton, at, Qt::LeftButton);
  }

  void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPointF at,
             Qt::MouseButtons held = Qt::NoButton) {
    QMouseEvent event(type, at, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  }

  void click(QPushButton* button) {
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    mouse(button, QEvent::MouseButtonPress, Qt::LeftButton, at, Qt::LeftButton);
    mouse(button, QEvent::MouseButtonRelease, Qt::LeftButton, at);
  }

  // A level has just been loaded: it must be the slot's bytes, drawn.
  void loaded() {
    const Level& level = form_.session.level();
    // Over unsaved edits the load is a step Undo can take back.
    const EditStep* step = form_.session.history().nextUndo();
    oracle_.loaded(form_.HScroll1->value(), level.LevelTiles, level.LevelObjects,
                   step != nullptr && std::holds_alternative<LoadStep>(*step));
    const int width = level.LevelObjects[kOrientationByte] != 0 ? 16 : 32;
    if (level.RowWidth != width) Fail("row width", level.RowWidth);
    ShadowCanvas drawn(16 * width, 16 * (kLevelTileCount / width), kSpriteBack);
    drawn.drawMap(level.LevelTiles, width, form_.session.canvases().PicTiles);
    if (form_.Check1->isChecked()) drawn.drawObjects(level.LevelObjects, form_.session.canvases().PicSprites);
    drawn.checkAll(form_.session.canvases().PicEditing, "the canvas after a load does not show the level");
  }

  // The save button, with write `failAt` (1-based, 0 for none) failing.
  void save(int failAt) {
    const int level = form_.HScroll1->value();
    SlotBytes expect{form_.session.level().LevelTiles, form_.session.level().LevelObjects};
    const int tune = form_.Combo1->currentIndex();
    const int orientation = form_.Combo2->currentIndex();
    if (tune >= 0) expect.objects[kTuneByte] = static_cast<std::uint8_t>(tune);
    if (orientation >= 0) expect.objects[kOrientationByte] = static_cast<std::uint8_t>(orientation);
    if (form_.session.level().loaded()) oracle_.checkEditsOnly(expect, tune >= 0, orientation >= 0);

    const LevelOracle::Mark mark = oracle_.mark();
    const int messagesBefore = prompts_.messages;
    const bool failSync = failAt == kSlotBytes + 1;
    file_.failFromWrite = failAt > 0 && !failSync ? file_.writes + static_cast<std::size_t>(failAt) : 0;
    file_.failSync = failSync;
    form_.Label1->clear();
    click(form_.Command3);
    file_.failFromWrite = 0;
    file_.failSync = false;

    const bool saved = form_.Label1->text() == QLatin1String("Saved!");
    if (!form_.session.level().loaded()) {
      if (saved) Fail("\"Saved!\" before any level was loaded");
      oracle_.checkNoWrites(mark, -1);
      return;
    }
    const int done = oracle_.checkSaveWrites(mark, level, expect);
    if (saved != (done == kSlotBytes && !failSync)) {
      Fail("\"Saved!\" shown otherwise than all 530 writes and the sync went through", done);
    }
    if (!saved && prompts_.messages == messagesBefore) Fail("a failed save said nothing");
  }

  MemoryFile file_;
  RecordingPrompts prompts_;
  Form1 form_;
  LevelOracle oracle_;
  LevelChanges levelChanges_;
  // TRINKET_FUZZ_TRACE=1 prints each operation, for reading a crash input.
  const bool trace_ = std::getenv("TRINKET_FUZZ_TRACE") != nullptr;
};

}  // namespace
}  // namespace trinket::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One application for the whole run, on the platform that needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz_level";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // lives until the process ends
  (void)app;
  QApplication::setQuitOnLastWindowClosed(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trinket::fuzz;
  LevelInput input = SplitLevelInput(data, size);
  Session session(BuildImage(input.image, input.imageSize));
  session.run(input.script);
  return 0;
}
