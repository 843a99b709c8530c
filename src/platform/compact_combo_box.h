// A drop-down list for a box narrower than its items. Closed, it shows as
// much of the selected item as fits in a compact frame and ends the rest with
// "…"; the selected item's whole text is its tooltip. Open, it is as wide as
// its items need, as any list.
#pragma once

#include <QComboBox>

namespace trinket {

class CompactComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit CompactComboBox(QWidget* parent = nullptr);

  // The text the closed list shows for the selected item, and where.
  QString shownText() const;
  QRect shownTextRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace trinket
