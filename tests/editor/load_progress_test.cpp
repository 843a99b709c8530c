// The progress captions of a graphics load: once a load has run long enough
// to be noticed, each caption is painted as it comes; before that none is,
// since each would be replaced within the same frame.
#include <QAction>
#include <QApplication>
#include <QPushButton>

#include "gui_support/editor_fixture.h"
#include "gui_support/scripted_file_dialog.h"
#include "sample_image.h"

namespace trinket {
namespace {

using test::EditorTest;

// The caption each time the button is painted.
class PaintedCaptions : public QObject {
 public:
  explicit PaintedCaptions(QPushButton* button) : button_(button) { button->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == button_ && event->type() == QEvent::Paint) captions << button_->text();
    return false;
  }
  QStringList captions;

 private:
  QPushButton* button_;
};

class LoadProgress : public EditorTest {
 protected:
  QStringList captionsPaintedDuringTheOpen() {
    file = std::make_unique<test::TempFile>(sample::MakeSampleImage());
    test::ScriptedFileDialog dialog;
    dialog.choose(file->path());
    QApplication::processEvents();
    PaintedCaptions painted(form->Command1);
    form->mnuOpenrom->trigger();  // File > Open Rom...
    EXPECT_TRUE(form->session.rom().isOpen());
    return painted.captions;
  }
};

TEST_F(LoadProgress, ALoadPastTheDelayPaintsEachCaptionAsItComes) {
  form->setProgressDelay(0);
  EXPECT_EQ(captionsPaintedDuringTheOpen(),
            (QStringList{"Loading Tiles From Rom...", "Painting Tile Toolbox...", "Load Graphics From Rom",
                         "Loading Sprites From Rom...", "Reload GFX From Rom"}));
}

TEST_F(LoadProgress, ALoadWithinTheDelayLeavesItsCaptionsToTheEventLoop) {
  form->setProgressDelay(3'600'000);
  EXPECT_EQ(captionsPaintedDuringTheOpen(), QStringList{});
  QApplication::processEvents();
  EXPECT_EQ(form->Command1->text(), "Reload GFX From Rom");
}

}  // namespace
}  // namespace trinket
