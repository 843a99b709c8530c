// Fuzz target: the level path of the real editor window. Each input is an
// image and an edit script (level_script.h). A Form1 is made for the input on
// the offscreen platform, opens the image (held in memory behind the file
// seam), and the script drives it through its controls: mouse events sent to
// the canvas, the palette, the preview and "Show Sprites", values set on the
// selectors and lists, key presses, the buttons. Controls that are disabled
// are not used, as a user could not use them.
//
// Checked on the way, besides what the sanitizers catch:
// - a load fills the buffers with exactly the level's slot bytes and draws
//   every cell that no object covers from the tile strip;
// - nothing but a save or the starting-level command writes;
// - a save writes exactly the selected slot: the file afterwards is the file
//   before with the buffers' bytes in that slot, and nothing else changed;
// - "Saved!" appears exactly when all 530 writes went through; a write that
//   fails leaves the slot with the bytes written before it, and says so;
// - what a save writes differs from the loaded level only where the script
//   edited: painted cells hold a painted tile, moved objects are the placed
//   ones, item types the ones set, and the items' fourth bytes, unknown
//   orientation and tune bytes and unknown item types are those loaded.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>
#include <vector>

#include "editor/form1.h"
#include "level_script.h"
#include "memory_file.h"
#include "platform/mouse_up_check_box.h"
#include "platform/picture_box.h"
#include "platform/prompts.h"

namespace trinket::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kObjectCount = 20;
constexpr int kFirstItemObject = 16;
constexpr int kItemCount = 4;
constexpr int kFirstItemByte = 34;
constexpr int kItemBytes = 4;
constexpr int kItemTypeLimit = 10;  // the selector's types 0..9
constexpr int kSlotBytes = kLevelTileCount + kLevelObjectBytes;
constexpr int kMaxStrokeMoves = 4;
constexpr int kMaxAnswerLength = 8;
constexpr int kPageUpKey = Qt::Key_PageUp;
constexpr int kPageDownKey = Qt::Key_PageDown;

[[noreturn]] void Fail(const char* what, long a = 0, long b = 0) {
  std::fprintf(stderr, "level_fuzzer: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

class RecordingPrompts : public Prompts {
 public:
  MsgAnswer MsgBox(const QString&, const QString&, MsgIcon, MsgButtons buttons) override {
    ++messages;
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::No;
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
};

std::uint8_t ByteAt(const Bytes& file, std::size_t offset) {
  return offset < file.size() ? file[offset] : 0;
}

// Where write number i (0..529) of a save of `level` goes.
RomOffset SlotOffset(int level, int i) {
  return i < kLevelTileCount ? TileMapOffset(level) + static_cast<RomOffset>(i)
                             : ObjectRecordOffset(level) + static_cast<RomOffset>(i - kLevelTileCount);
}

// The file after the first `count` writes of a save, as pwrite leaves it.
Bytes AfterWrites(Bytes file, int level, const LevelTileBuffer& tiles,
                  const LevelObjectBuffer& objects, int count) {
  for (int i = 0; i < count; ++i) {
    const RomOffset at = SlotOffset(level, i);
    if (at >= file.size()) file.resize(at + 1, 0);
    file[at] = i < kLevelTileCount ? tiles[i] : objects[i - kLevelTileCount];
  }
  return file;
}

class Session {
 public:
  Session(Bytes image) : file_(std::move(image)), form_(prompts_, file_) {}

  void run(ScriptReader& script) {
    open();
    while (!script.done()) step(script);
    // Every session ends with a save of the level in memory, when it can.
    if (form_.Command3->isEnabled()) save(0);
    QCoreApplication::sendPostedEvents();
  }

 private:
  void open() {
    if (form_.rom.OpenRomImage(kMemoryFilePath) != OpenResult::Opened) Fail("cannot open");
    form_.RomLoaded();
    if (form_.Check2->isChecked()) loaded();
  }

  void step(ScriptReader& s) {
    const auto op = static_cast<Op>(s.byte() % static_cast<int>(Op::Count));
    if (trace_) std::fprintf(stderr, "op %d\n", static_cast<int>(op));
    const std::size_t writesBefore = file_.writes;
    const Bytes before = file_.bytes;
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
        const int type = s.byte() % kItemTypeLimit;
        const int object = form_.VScroll1->value();
        if (object >= kFirstItemObject && type != form_.VScroll2->value()) {
          typeSet_[object - kFirstItemObject] = true;
        }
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
        form_.Check2->setChecked(s.byte() % 2 == 1);
        if (!form_.HScroll1->isEnabled()) break;
        const int was = form_.HScroll1->value();
        form_.HScroll1->setValue(level);
        if (level != was && form_.Check2->isChecked()) loaded();
        break;
      }
      case Op::Load:
        if (!form_.Command2->isEnabled()) break;
        click(form_.Command2);
        loaded();
        break;
      case Op::Save: {
        const int k = s.byte() | (s.byte() << 8);
        if (form_.Command3->isEnabled()) save(k % (kSlotBytes + 16));
        break;
      }
      case Op::Reload:
        if (form_.Command1->isEnabled()) click(form_.Command1);
        break;
      case Op::PageKey: {
        const int was = form_.HScroll1->value();
        QKeyEvent press(QEvent::KeyPress, s.byte() % 2 == 1 ? kPageUpKey : kPageDownKey,
                        Qt::NoModifier);
        QApplication::sendEvent(form_.PicEditing, &press);
        if (form_.rom.isOpen() && !form_.HScroll1->isEnabled()) Fail("the level selector stayed disabled");
        if (form_.HScroll1->value() != was && form_.Check2->isChecked()) loaded();
        break;
      }
      case Op::StartingLevel: {
        QString answer;
        const int length = s.byte() % (kMaxAnswerLength + 1);
        for (int i = 0; i < length; ++i) answer += QChar(static_cast<char16_t>(s.byte() & 0x7F));
        prompts_.answers.push_back(answer);
        form_.mnuStartingLevel_Click();
        prompts_.answers.clear();
        for (std::size_t i = 0; i < std::max(before.size(), file_.bytes.size()); ++i) {
          if (i != kStartLevelOffset && ByteAt(before, i) != ByteAt(file_.bytes, i)) {
            Fail("the starting-level command wrote elsewhere", static_cast<long>(i));
          }
        }
        return;
      }
      case Op::CloseRom:
        form_.mnuCloseRom_Click();
        if (s.byte() % 2 == 1) open();
        break;
      case Op::Count:
        break;
    }
    if (op != Op::Save && (file_.writes != writesBefore || file_.bytes != before)) {
      Fail("an operation other than a save wrote to the image", static_cast<long>(op));
    }
    QCoreApplication::sendPostedEvents();
    if (trace_) {
      std::fprintf(stderr, "  level %d, status \"%s\", picking %d at %d, tile %d\n",
                   form_.HScroll1->value(), qPrintable(form_.Label1->text()),
                   form_.level.PlacingObject, form_.level.PickedOffset, form_.level.SelectedTile);
    }
  }

  QPointF canvasPoint(ScriptReader& s) {
    const std::uint8_t x = s.byte();
    const std::uint8_t y = s.byte();
    return {CanvasPixel(x), CanvasPixel(y)};
  }

  void leftPress(QPointF at) {
    if (form_.level.PlacingObject) {
      placed_.insert(form_.level.PickedOffset);
      placed_.insert(form_.level.PickedOffset + 1);
    } else {
      painted_.insert(form_.level.SelectedTile);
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
    const int level = form_.HScroll1->value();
    for (int i = 0; i < kLevelTileCount; ++i) {
      if (form_.level.LevelTiles[i] != ByteAt(file_.bytes, TileMapOffset(level) + i)) {
        Fail("loaded tile differs from the file", level, i);
      }
    }
    for (int i = 0; i < kLevelObjectBytes; ++i) {
      if (form_.level.LevelObjects[i] != ByteAt(file_.bytes, ObjectRecordOffset(level) + i)) {
        Fail("loaded object byte differs from the file", level, i);
      }
    }
    loadedTiles_ = form_.level.LevelTiles;
    loadedObjects_ = form_.level.LevelObjects;
    haveLoaded_ = true;
    painted_.clear();
    placed_.clear();
    typeSet_ = {};
    checkDrawing();
  }

  void checkDrawing() const {
    const bool vertical = form_.level.LevelObjects[kOrientationByte] != 0;
    const int width = vertical ? 16 : 32;
    const Surface& canvas = form_.canvases.PicEditing;
    if (form_.level.RowWidth != width) Fail("row width", form_.level.RowWidth);
    if (canvas.width() != 16 * width || canvas.height() != 16 * (kLevelTileCount / width)) {
      Fail("canvas size", canvas.width(), canvas.height());
    }
    // Cells an object may have drawn over.
    std::set<int> covered;
    if (form_.Check1->isChecked()) {
      for (int o = 2; o < kFirstItemByte + kItemCount * kItemBytes;) {
        const int c = form_.level.LevelObjects[o];
        const int r = form_.level.LevelObjects[o + 1];
        const bool item = o >= kFirstItemByte;
        if (c != 0 || r != 0) {
          covered.insert(c + 1000 * r);
          if (o < 18) covered.insert(c + 1000 * (r - 1));  // a character's top half
        }
        o += item ? kItemBytes : 2;
      }
    }
    const Surface& strip = form_.canvases.PicTiles;
    for (int p = 0; p < kLevelTileCount; ++p) {
      const int c = p % width;
      const int r = p / width;
      if (covered.count(c + 1000 * r) != 0) continue;
      const int tile = form_.level.LevelTiles[p];
      for (int y = 0; y < kTileSize; ++y) {
        for (int x = 0; x < kTileSize; ++x) {
          if (canvas.pixel(16 * c + x, 16 * r + y) != strip.pixel(16 * tile + x, y)) {
            Fail("a cell does not show its tile", p, tile);
          }
        }
      }
    }
  }

  // The save button, with write `failAt` (1-based, 0 for none) failing.
  void save(int failAt) {
    const int level = form_.HScroll1->value();
    LevelTileBuffer tiles = form_.level.LevelTiles;
    LevelObjectBuffer objects = form_.level.LevelObjects;
    if (form_.Combo1->currentIndex() >= 0) objects[kTuneByte] = static_cast<std::uint8_t>(form_.Combo1->currentIndex());
    if (form_.Combo2->currentIndex() >= 0) {
      objects[kOrientationByte] = static_cast<std::uint8_t>(form_.Combo2->currentIndex());
    }
    if (form_.level.loaded() && haveLoaded_) checkEditsOnly(tiles, objects);

    const Bytes before = file_.bytes;
    const std::size_t writesBefore = file_.writes;
    const std::size_t doneBefore = file_.writesDone;
    const int messagesBefore = prompts_.messages;
    file_.failFromWrite = failAt > 0 ? writesBefore + static_cast<std::size_t>(failAt) : 0;
    form_.Label1->clear();
    click(form_.Command3);
    file_.failFromWrite = 0;

    const bool saved = form_.Label1->text() == QLatin1String("Saved!");
    const auto done = static_cast<int>(file_.writesDone - doneBefore);
    const auto tried = static_cast<int>(file_.writes - writesBefore);
    if (!form_.level.loaded()) {
      if (saved || tried != 0) Fail("a save before any load wrote");
      return;
    }
    if (saved) {
      if (done != kSlotBytes || tried != kSlotBytes) {
        Fail("\"Saved!\", but the save did not write exactly the slot's 530 bytes", tried, done);
      }
    } else {
      if (done >= kSlotBytes || tried != done + 1) Fail("a save failed with no failed write", done);
      if (prompts_.messages == messagesBefore) Fail("a failed save said nothing");
    }
    if (file_.bytes != AfterWrites(before, level, tiles, objects, done)) {
      Fail("the file after the save is not the file before with the slot written", level, done);
    }
  }

  // The buffers differ from the loaded level only where the script edited.
  void checkEditsOnly(const LevelTileBuffer& tiles, const LevelObjectBuffer& objects) const {
    for (int i = 0; i < kLevelTileCount; ++i) {
      if (tiles[i] != loadedTiles_[i] && painted_.count(tiles[i]) == 0) {
        Fail("a cell changed to a tile never painted", i, tiles[i]);
      }
    }
    if (form_.Combo2->currentIndex() < 0 && objects[kOrientationByte] != loadedObjects_[kOrientationByte]) {
      Fail("an orientation byte with no item in the list was not kept");
    }
    if (form_.Combo1->currentIndex() < 0 && objects[kTuneByte] != loadedObjects_[kTuneByte]) {
      Fail("a tune byte with no item in the list was not kept");
    }
    for (int o = 2; o < kFirstItemByte + kItemCount * kItemBytes; ++o) {
      if (objects[o] == loadedObjects_[o]) continue;
      const bool item = o >= kFirstItemByte;
      const int field = item ? (o - kFirstItemByte) % kItemBytes : 0;
      if (field < 2) {
        if (placed_.count(o) == 0) Fail("an object moved that was never placed", o);
      } else if (field == 2) {
        const int k = (o - kFirstItemByte) / kItemBytes;
        if (!typeSet_[k] || objects[o] >= kItemTypeLimit) Fail("an item type changed by itself", o);
      } else {
        Fail("an item's fourth byte changed", o);
      }
    }
  }

  MemoryFile file_;
  RecordingPrompts prompts_;
  Form1 form_;
  // TRINKET_FUZZ_TRACE=1 prints each operation, for reading a crash input.
  const bool trace_ = std::getenv("TRINKET_FUZZ_TRACE") != nullptr;

  bool haveLoaded_ = false;
  LevelTileBuffer loadedTiles_{};
  LevelObjectBuffer loadedObjects_{};
  std::set<int> painted_;  // tiles selected while painting since the load
  std::set<int> placed_;   // object bytes a placement may have written
  std::array<bool, kItemCount> typeSet_{};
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
  if (size == 0) return 0;
  const std::size_t scriptSize = std::min<std::size_t>(data[0], size - 1);
  ScriptReader script(data + 1, scriptSize);
  Session session(Bytes(data + 1 + scriptSize, data + size));
  session.run(script);
  return 0;
}
