// A real editor window on the offscreen platform, driven with mouse and key
// input through its QWindow as the window system would deliver it, and the
// checks that read what the window shows.
#pragma once

#include <QPointF>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "dialogs/open_save.h"
#include "editor/form1.h"
#include "gui_support/scripted_prompts.h"
#include "platform/picture_box.h"
#include "support/test_image.h"

class QAbstractButton;

namespace trinket::test {

// How long a test waits for the window to show what it was asked to show (a
// repaint, a menu, the focus): far longer than a loaded machine ever takes,
// since a wait whose condition holds ends at once.
inline constexpr int kWindowWaitMs = 30000;

// The session shows its state read-only. A test that must see a routine
// redraw or reload something stands in for stale pixels or bytes by writing
// them behind the session's back through this, and nothing else does.
template <class T>
T& Tamper(const T& shown) {
  return const_cast<T&>(shown);
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the window with one whose image goes through `io`.
  void makeWindow(FileIo& io);

  // Opens `image` as the ROM image the way a successful "Open Rom..." does.
  void openImage(const Bytes& image);

  // Mouse input at a point of `w` (in its own pixels). Whole-pixel points go
  // through the window; fractional ones straight to `w`.
  void press(QWidget* w, Qt::MouseButton button, QPointF at,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void move(QWidget* w, QPointF at);
  void release(QWidget* w, Qt::MouseButton button, QPointF at);
  void click(QWidget* w, Qt::MouseButton button, QPointF at);
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

  // The user's gestures: a button, the centre of a map cell, a palette tile,
  // an object picked from the list through its preview.
  void clickButton(QAbstractButton* button);
  void clickCell(Qt::MouseButton button, int column, int row);
  void pickTile(int tile);
  void pickFromList(int object);

  // Whether the 16 x 16 cell (column, row) of the level canvas shows map
  // tile `tile` of the tile strip.
  bool cellShowsTile(int column, int row, int tile) const;
  // Whether the w x h block at (x, y) of `dst` equals the block at (sx, sy)
  // of `src`, ignoring what lies outside `dst`.
  static bool blockEquals(const Surface& dst, int x, int y, int w, int h, const Surface& src,
                          int sx, int sy);

  // What the window has put on the screen where `box` is (not what the box
  // would paint if asked now), once pending events are processed.
  QImage onScreen(const PictureBox* box);
  // Pixels where the screen differs from the box's surface, after waiting a
  // little for the repaint to bring them down to `expected`; 0 when the
  // screen shows the surface.
  int screenDifferences(const PictureBox* box, int expected = 0);
  // Pixels of a picture (a PNG the tool wrote, say) that differ from the
  // surface, counted; -1 when their sizes differ.
  static int differingPixels(const QImage& picture, const Surface& surface);

  Bytes fileNow() const { return file->read(); }

  ScriptedPrompts prompts;
  OpenSave fileDialog;  // the window's, as the program's main gives it one
  std::unique_ptr<Form1> form;
  std::unique_ptr<TempFile> file;

 private:
  void mouse(QEvent::Type type, QWidget* w, Qt::MouseButton button, QPointF at,
             Qt::KeyboardModifiers modifiers);
  void showWindow();

  Qt::MouseButtons held_;  // pressed through this fixture and not yet released
};

}  // namespace trinket::test

// Readable failure messages for texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
