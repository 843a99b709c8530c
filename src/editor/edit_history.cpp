// The Edit menu: Undo and Redo of the session's history, their captions
// naming the step they would apply and enabled only when there is one.
#include <QAction>
#include <QFileInfo>
#include <QPushButton>
#include <QLabel>
#include <QScrollBar>

#include "editor/form1.h"
#include "interop/shown_text.h"
#include "editor/test_play.h"
#include "platform/mouse_up_check_box.h"
#include "rom/object_table.h"

namespace trinket {

void Form1::mnuUndo_Click() {
  if (const std::optional<AppliedStep> step = session.undo(Check1->isChecked(), ShownLists())) {
    ShowAppliedStep(*step, false);
  }
}

void Form1::mnuRedo_Click() {
  if (const std::optional<AppliedStep> step = session.redo(Check1->isChecked(), ShownLists())) {
    ShowAppliedStep(*step, true);
  }
}

void Form1::ShowAppliedStep(const AppliedStep& applied, bool forward) {
  const char* verb = forward ? "Redone" : "Undone";
  if (const auto* load = std::get_if<LoadStep>(&applied.step)) {
    ShowRestoredLevel(forward ? load->after : load->before);
    Label1->setText(QStringLiteral("%1: %2").arg(verb, QString::fromStdString(applied.name)));
    return;
  }
  const auto* step = std::get_if<ItemTypeStep>(&applied.step);
  // A script's step may have changed any item's type.
  const bool script = std::holds_alternative<ScriptStep>(applied.step) && IsItem(VScroll1->value());
  if ((step != nullptr && step->object == VScroll1->value()) || script) {
    // The selector and the preview follow the item's type; the byte is
    // already where the step put it.
    showingItemType_ = true;
    VScroll2->setValue(session.level().itemType(VScroll1->value()));
    showingItemType_ = false;
    ShowObjectPreview();
  }
  Label1->setText(QStringLiteral("%1: %2").arg(verb, QString::fromStdString(applied.name)));
}

void Form1::levelChanged() {
  if (testPlay) testPlay->levelChanged();
}

void Form1::historyChanged() {
  const UndoHistory& history = session.history();
  const EditStep* undo = history.nextUndo();
  const EditStep* redo = history.nextRedo();
  mnuUndo->setText(undo ? "Undo " + QString::fromStdString(StepName(*undo)) : QStringLiteral("Undo"));
  mnuUndo->setEnabled(undo != nullptr);
  mnuRedo->setText(redo ? "Redo " + QString::fromStdString(StepName(*redo)) : QStringLiteral("Redo"));
  mnuRedo->setEnabled(redo != nullptr);
  ShowWhereTheEditsAre();
}

void Form1::ShowWhereTheEditsAre() {
  // The desktop's way: the file's name, a star while it has unsaved edits.
  if (!session.rom().isOpen()) {
    setWindowTitle("Trinket");
  } else {
    const QString name = interop::EscapedText(QFileInfo(QString::fromStdString(session.rom().path())).fileName());
    setWindowTitle(QStringLiteral("%1%2 — Trinket").arg(name, session.hasUnsavedEdits() ? "*" : ""));
  }
  if (Command3 == nullptr) return;
  const std::optional<int> from = session.loadedSlot();
  Command3->setToolTip(from && session.rom().isOpen()
                           ? QStringLiteral("The level in memory was loaded from level %1%2")
                                 .arg(*from + 1)
                                 .arg(session.hasUnsavedEdits() ? QStringLiteral(" and has unsaved edits") : QString())
                           : QString());
}

}  // namespace trinket
