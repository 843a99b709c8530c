// Captions a user can read: every button and check box caption fits its box at
// start and after an open; the two lists show what fits of the selected item,
// end the rest with "…", give the whole text as the tooltip, and show every
// item whole when open. The window carries the program's icon.
//
// The real-window check runs the Captions and ProgramIcon cases again on an X
// server, with the fonts and style a user gets there.
#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>

#include "gui_support/editor_fixture.h"
#include "platform/compact_combo_box.h"
#include "platform/mouse_up_check_box.h"
#include "sample_image.h"

namespace trinket {
namespace {

using test::EditorTest;

constexpr QChar kEllipsis(0x2026);

// Where the ink of `text` falls when laid out in `room` as `flags` say, with
// nothing cut away: what the caption would show with all the room it wants.
QRect InkOf(const QWidget& widget, QRect room, int flags, const QString& text) {
  constexpr int kMargin = 100;
  QImage image(room.size() + QSize(2 * kMargin, 2 * kMargin), QImage::Format_ARGB32);
  // The widget's resolution, so that the face has the size it has there.
  const double dotsPerMetre = widget.logicalDpiX() / 0.0254;
  image.setDotsPerMeterX(static_cast<int>(dotsPerMetre + 0.5));
  image.setDotsPerMeterY(static_cast<int>(widget.logicalDpiY() / 0.0254 + 0.5));
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setFont(widget.font());
  painter.setPen(Qt::black);
  painter.drawText(QRect(QPoint(kMargin, kMargin), room.size()), flags | Qt::TextDontClip, text);
  painter.end();
  QRect ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) != 0) ink |= QRect(x, y, 1, 1);
    }
  }
  return ink.translated(room.topLeft() - QPoint(kMargin, kMargin));
}

// The caption of every button and check box on the window whose ink does not
// all lie in the rectangle it is drawn in (and cut to), with where it lies.
QStringList CaptionsCutOff(const Form1& form) {
  QStringList cut;
  const auto check = [&cut](const QWidget& w, const QString& kind, const QString& text,
                            QRect room, int flags) {
    const QRect ink = InkOf(w, room, flags, text);
    if (ink.isEmpty() || !room.contains(ink)) {
      cut << QStringLiteral("%1 \"%2\": ink %3,%4 %5 x %6 outside %7,%8 %9 x %10")
                 .arg(kind, text)
                 .arg(ink.x())
                 .arg(ink.y())
                 .arg(ink.width())
                 .arg(ink.height())
                 .arg(room.x())
                 .arg(room.y())
                 .arg(room.width())
                 .arg(room.height());
    }
  };
  for (QPushButton* button : form.client->findChildren<QPushButton*>()) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // The style draws the label in the contents rectangle, cut to it.
    const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option,
                                                       button);
    check(*button, "button", button->text(), room, Qt::AlignCenter | Qt::TextShowMnemonic);
  }
  for (MouseUpCheckBox* box : form.client->findChildren<MouseUpCheckBox*>()) {
    check(*box, "check box", box->text(), box->captionRect(), box->captionFlags());
  }
  return cut;
}

class Captions : public EditorTest {
 protected:
  QList<CompactComboBox*> lists() const {
    return {qobject_cast<CompactComboBox*>(form->Combo1),
            qobject_cast<CompactComboBox*>(form->Combo2)};
  }
};

TEST_F(Captions, EveryButtonAndCheckBoxReadsInFullAtStartAndAfterAnOpen) {
  EXPECT_EQ(CaptionsCutOff(*form), QStringList()) << "at start";
  openImage(sample::MakeSampleImage());
  EXPECT_EQ(form->Command1->text(), "Reload GFX From Rom");
  EXPECT_EQ(CaptionsCutOff(*form), QStringList()) << "after an open";
  form->HScroll1->setValue(63);  // the widest level numbers
  EXPECT_EQ(form->Command3->text(), "Save to Level 64");
  EXPECT_EQ(CaptionsCutOff(*form), QStringList()) << "at the last level";
}

TEST_F(Captions, ListsShowWhatFitsEndTheRestWithAnEllipsisAndTellAllInTheTooltip) {
  const QRect places[] = {{8, 440, 137, 21}, {8, 464, 137, 21}};
  int elided = 0;
  for (int l = 0; l < 2; ++l) {
    CompactComboBox* list = lists()[l];
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->geometry(), places[l]) << "the lists keep their places and sizes";
    EXPECT_EQ(list->toolTip(), "") << "nothing selected";
    for (int i = 0; i < list->count(); ++i) {
      list->setCurrentIndex(i);
      const QString full = list->itemText(i);
      const QString shown = list->shownText();
      const int room = list->shownTextRect().width();
      const QFontMetrics metrics = list->fontMetrics();
      EXPECT_EQ(list->toolTip(), full);
      EXPECT_LE(metrics.horizontalAdvance(shown), room) << shown.toStdString();
      if (shown == full) continue;
      ++elided;
      // A prefix of the item and the ellipsis, and as long a prefix as fits.
      ASSERT_TRUE(shown.endsWith(kEllipsis)) << shown.toStdString();
      const QString prefix = shown.chopped(1);
      EXPECT_FALSE(prefix.trimmed().isEmpty()) << full.toStdString();
      EXPECT_TRUE(full.startsWith(prefix)) << shown.toStdString();
      EXPECT_GT(metrics.horizontalAdvance(full.left(prefix.size() + 1) + kEllipsis), room)
          << "one more letter of \"" << full.toStdString() << "\" would have fitted";

      // What is drawn is that text: the same as a list whose one item is the
      // shortened text, which fits whole.
      CompactComboBox same(form->client);
      same.setGeometry(list->geometry());
      same.addItem(shown);
      same.setCurrentIndex(0);
      EXPECT_EQ(list->grab().toImage(), same.grab().toImage()) << shown.toStdString();
    }
    list->setCurrentIndex(-1);
    EXPECT_EQ(list->toolTip(), "");
  }
  EXPECT_GT(elided, 0) << "the tunes are wider than their list";
}

// Every row of the open list looks as it does when the list has all the room
// it wants: nothing is cut or shortened, and the text ends inside the list.
TEST_F(Captions, TheOpenListShowsEveryItemWhole) {
  constexpr int kEdge = 12;  // the highlight's rounded end lies within this of the edge
  for (CompactComboBox* list : lists()) {
    ASSERT_NE(list, nullptr);
    list->setCurrentIndex(0);
    list->showPopup();
    QApplication::processEvents();
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(view->isVisible());
    const QImage fitted = view->viewport()->grab().toImage();
    list->hidePopup();

    view->setMinimumWidth(fitted.width() + 400);
    list->showPopup();  // the same list, far wider than it needs
    QApplication::processEvents();
    const QImage roomy = view->viewport()->grab().toImage();
    list->hidePopup();
    ASSERT_GT(roomy.width(), fitted.width() + 300);

    for (int i = 0; i < list->count(); ++i) {
      const QRect row = view->visualRect(list->model()->index(i, 0)) & fitted.rect();
      const std::string item = list->itemText(i).toStdString();
      ASSERT_FALSE(row.isEmpty()) << item;
      for (int y = row.top(); y <= row.bottom(); ++y) {
        for (int x = 0; x < fitted.width() - kEdge; ++x) {
          ASSERT_EQ(fitted.pixel(x, y), roomy.pixel(x, y)) << item << " at " << x << "," << y;
        }
        // Past the fitted width the roomy row is plain: the text ended before.
        for (int x = fitted.width() - kEdge; x < fitted.width() + 100; ++x) {
          ASSERT_EQ(roomy.pixel(x, y), roomy.pixel(fitted.width() + 100, y))
              << item << " runs on at " << x << "," << y;
        }
      }
    }
  }
}

TEST(ProgramIcon, TheWindowCarriesTheProgramsIcon) {
  test::ScriptedPrompts prompts;
  Form1 form(prompts);
  const QIcon icon = form.windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const QImage drawn(QStringLiteral(TRINKET_SOURCE_DIR "/data/icons/trinket-%1.png").arg(size));
    ASSERT_FALSE(drawn.isNull()) << size;
    const auto premultiplied = QImage::Format_ARGB32_Premultiplied;
    EXPECT_EQ(icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(premultiplied),
              drawn.convertToFormat(premultiplied))
        << size;
  }
}

}  // namespace
}  // namespace trinket
