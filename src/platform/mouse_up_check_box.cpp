#include "platform/mouse_up_check_box.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace trinket {

namespace {
constexpr int kCaptionGap = 4;
}  // namespace

void MouseUpCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  option.text.clear();
  option.state &= ~QStyle::State_HasFocus;
  painter.drawControl(QStyle::CE_CheckBox, option);

  // The caption starts just right of the indicator, and takes a second line
  // when the box is tall enough for one and the caption needs it.
  const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
  const QRect textRect = rect().adjusted(indicator + kCaptionGap, 0, 0, 0);
  const bool twoLines = 2 * textRect.height() >= 3 * fontMetrics().height();
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
  QRect used;
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | (twoLines ? Qt::TextWordWrap : 0),
                   caption, &used);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = used.adjusted(-1, 0, 1, 0) & rect();
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

}  // namespace trinket
