#include "gui_support/editor_fixture.h"

#include <QApplication>
#include <QWindow>

QT_BEGIN_NAMESPACE
namespace QTestPrivate {
extern Q_TESTLIB_EXPORT Qt::MouseButtons qtestMouseButtons;
}
QT_END_NAMESPACE

namespace trinket::test {

void EditorTest::SetUp() {
  form = std::make_unique<Form1>(prompts);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->activateWindow();
  QApplication::processEvents();
}

void EditorTest::TearDown() {
  // Leave no button held for the next test.
  QTestPrivate::qtestMouseButtons = Qt::NoButton;
  form.reset();
  file.reset();
}

void EditorTest::openImage(const Bytes& image) {
  file = std::make_unique<TempFile>(image);
  ASSERT_EQ(form->rom.OpenRomImage(file->path()), OpenResult::Opened);
  form->RomLoaded();
  QApplication::processEvents();
}

void EditorTest::mouse(QEvent::Type type, QWidget* w, Qt::MouseButton button, QPointF at,
                       Qt::KeyboardModifiers modifiers) {
  if (type == QEvent::MouseButtonPress) QTestPrivate::qtestMouseButtons.setFlag(button, true);
  if (type == QEvent::MouseButtonRelease) QTestPrivate::qtestMouseButtons.setFlag(button, false);
  QTest::lastMouseTimestamp +=
      type == QEvent::MouseButtonRelease ? QTest::mouseDoubleClickInterval : 1;

  if (at.toPoint() == at) {
    // Whole pixels: through the window, which picks the receiver (and keeps
    // sending to the widget a held button was pressed on) as it would for a
    // real pointer.
    QWindow* window = form->windowHandle();
    const QPoint local = w->mapTo(form.get(), at.toPoint());
    qt_handleMouseEvent(window, local, window->mapToGlobal(local),
                        QTestPrivate::qtestMouseButtons, button, type, modifiers,
                        QTest::lastMouseTimestamp);
  } else {
    // The window system rounds to whole pixels on the way to a widget, so a
    // fractional position is handed to the widget itself.
    QMouseEvent event(type, at, w->mapTo(form.get(), at), w->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : button,
                      QTestPrivate::qtestMouseButtons, modifiers);
    event.setTimestamp(QTest::lastMouseTimestamp);
    QApplication::sendEvent(w, &event);
  }
  QApplication::processEvents();
}

void EditorTest::press(QWidget* w, Qt::MouseButton button, QPointF at,
                       Qt::KeyboardModifiers modifiers) {
  mouse(QEvent::MouseButtonPress, w, button, at, modifiers);
}

void EditorTest::move(QWidget* w, QPointF at) {
  mouse(QEvent::MouseMove, w, Qt::NoButton, at, Qt::NoModifier);
}

void EditorTest::release(QWidget* w, Qt::MouseButton button, QPointF at) {
  mouse(QEvent::MouseButtonRelease, w, button, at, Qt::NoModifier);
}

void EditorTest::click(QWidget* w, Qt::MouseButton button, QPointF at) {
  press(w, button, at);
  release(w, button, at);
}

void EditorTest::key(Qt::Key k, Qt::KeyboardModifiers modifiers) {
  // Through the window, to whichever control has the focus.
  QTest::keyClick(form->windowHandle(), k, modifiers);
  QApplication::processEvents();
}

bool EditorTest::blockEquals(const Surface& dst, int x, int y, int w, int h, const Surface& src,
                             int sx, int sy) {
  for (int dy = 0; dy < h; ++dy) {
    for (int dx = 0; dx < w; ++dx) {
      const int px = x + dx;
      const int py = y + dy;
      if (px < 0 || py < 0 || px >= dst.width() || py >= dst.height()) continue;
      if (dst.pixel(px, py) != src.pixel(sx + dx, sy + dy)) return false;
    }
  }
  return true;
}

bool EditorTest::cellShowsTile(int column, int row, int tile) const {
  return blockEquals(form->canvases.PicEditing, 16 * column, 16 * row, 16, 16,
                     form->canvases.PicTiles, 16 * tile, 0);
}

}  // namespace trinket::test
