// The ROM image commands: open, close, reload graphics, load and save a
// level, the automatic load when the level selector moves, and the starting
// level.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <cmath>
#include <cstring>
#include <optional>

#include "dialogs/open_save.h"
#include "editor/form1.h"
#include "editor/disk_watch.h"
#include "platform/mouse_up_check_box.h"
#include "platform/prompts.h"

namespace trinket {

// Carries the user's commands on the ROM image to the session and turns each outcome into status
// text, message boxes and control positions. A load fills the two lists from the level's bytes,
// and a save reads them back, with an empty selection travelling as no value. The disk watch runs
// from RomLoaded to CloseImage and is paused while a save or a change of the starting level may
// have a question open. ShowRestoredLevel and AutomaticLoad share restoringLevel_, so that a
// selector moved by code does not load a level over the restored one.
std::optional<std::uint8_t> SelectedByte(const QComboBox* list) {
  const int index = list->currentIndex();
  // Without this test the -1 of an empty selection would be narrowed to 255 and pass for a real
  // byte.
  if (index < 0) return std::nullopt;
  return static_cast<std::uint8_t>(index);
}

namespace {

// Selects the item a byte names, or no item when the list has none for it.
void SelectByte(QComboBox* list, std::uint8_t value) {
  // In a list of 4 items, byte 3 selects the last and byte 4 selects none; SelectedByte then gives
  // no value for that list.
  list->setCurrentIndex(value < list->count() ? value : -1);
}

QString ReasonText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

void Form1::CloseImage() {
  diskWatch->stop();
  // Asked before the close, because the answer concerns the image that closeImage is about to let
  // go.
  const bool wrote = session.rom().wroteSinceOpen();
  const Status closed = session.closeImage();
  ShowWhereTheEditsAre();
  if (closed) return;
  const QString reason = QString::fromLocal8Bit(closed.error().reason.c_str());
  Label1->setText(QStringLiteral("Closing the ROM image failed: %1").arg(reason));
  // With nothing written there is nothing the failure could have lost.
  if (!wrote) return;
  prompts_.MsgBox(QStringLiteral("Closing the ROM image failed (%1).\n\nThe levels saved since it "
                                 "was opened may not have reached the disk: check the file before "
                                 "you rely on it.")
                      .arg(reason),
                  "Close Rom", MsgIcon::Critical, MsgButtons::Ok);
}

void Form1::mnuOpenrom_Click() {
  OpenSave& dialog = romFileDialog();
  dialog.ShowOpen();
  openRomPath(dialog.FileName());
}

// Brings the window in line with a newly opened image. The handlers at the end are called
// directly, since a scroll bar whose value stays the same emits no change signal and the controls
// would keep what they showed before.
void Form1::RomLoaded() {
  quitConfirmed_ = false;  // a new image: quitting asks again
  diskStanding_ = files::PathStanding::Same;
  diskWatch->watch(QFile::decodeName(QByteArray::fromStdString(session.rom().path())));
  ShowWhereTheEditsAre();
  RomEnabled();
  Command1_Click();
  HScroll1_Change();
  VScroll1_Change();
}

// Asks first, so a refusal leaves both the image and the controls as they are. CloseImage comes
// last so that a failure it writes to the status line is not overwritten by RomNotLoaded.
void Form1::mnuCloseRom_Click() {
  if (!AgreedToDropUnsavedEdits("Close the image without saving them?", "Close Rom")) return;
  RomNotLoaded();
  CloseImage();
}

void Form1::Command1_Click() { session.reloadGraphics(); }

void Form1::Command2_Click() {
  // Slots count from 0 and the texts from 1: slot 4 is reported as level 5.
  const int number = HScroll1->value() + 1;
  // The lists are passed as they stand before the load, because they are overwritten below. A load
  // that is refused leaves them and the drawn map untouched.
  if (!session.loadLevel(HScroll1->value(), ShownLists())) return;
  ShowWhereTheEditsAre();
  SelectByte(Combo1, session.level().LevelObjects[kTuneByte]);
  SelectByte(Combo2, session.level().LevelObjects[kOrientationByte]);
  RenderLevel();
  if (session.level().readErrors() == 0) return;
  // What could not be read shows as 0; saving it would write those zeros
  // over the bytes the file really holds.
  const QString reason = ReasonText(session.level().readError());
  Label1->setText(
      QStringLiteral("Read error: level %1 was not read completely (%2)").arg(number).arg(reason));
  QString refusal = QString::fromLocal8Bit(LevelReadRefusal(HScroll1->value(), session.level().lastRead()).c_str());
  // The refusal opens the message here, so its first letter is raised; this needs a text of at
  // least one character.
  refusal[0] = refusal[0].toUpper();
  prompts_.MsgBox(refusal + QStringLiteral(" and show as 0.\n\nThis level will not be saved, so that "
                                           "those zeros cannot overwrite the bytes in the file. Load "
                                           "a level that reads without errors to save again."),
                  "Read error", MsgIcon::Critical, MsgButtons::Ok);
}

// Saves the level to the selected slot, asking and trying again when the file was replaced or the
// slot changed on disk. A refused question ends the command at once, with no further attempt to
// write.
void Form1::Command3_Click() {
  const DiskWatch::Pause pause(*diskWatch);  // no reload between the questions and the write
  const int slot = HScroll1->value();
  // The file is looked at under the lock before the first byte: a file
  // replaced, or a slot another program changed, is written only once the
  // user has said so, and looked at again then.
  std::optional<SlotBytes> agreed;
  SaveOutcome outcome;
  for (int round = 0;; ++round) {
    outcome = session.saveLevel(slot, SelectedByte(Combo2), SelectedByte(Combo1), agreed);
    // Round 3 is the fourth attempt and asks nothing more: its outcome goes to the switch below
    // even if it is Replaced or ChangedOnDisk. A file that keeps changing thus costs the user at
    // most three questions.
    if (round == 3) break;
    if (outcome.kind == SaveOutcome::Kind::Replaced) {
      if (!ReopenToSave(slot)) return;
      continue;
    }
    if (outcome.kind == SaveOutcome::Kind::ChangedOnDisk) {
      if (!AgreedToOverwriteChange(slot)) return;
      // The consent is recorded as the bytes found on disk, so the next attempt carries what the
      // user agreed to overwrite and not a blanket permission.
      agreed = outcome.onDisk;
      continue;
    }
    break;
  }
  ShowWhereTheEditsAre();
  switch (outcome.kind) {
    case SaveOutcome::Kind::Saved:
      Label1->setText("Saved!");
      return;
    case SaveOutcome::Kind::NothingLoaded:
      Label1->setText("Not saved: no level has been loaded yet.");
      return;
    case SaveOutcome::Kind::ReadWithErrors:
      Label1->setText("Not saved: the level in memory was read with errors.");
      return;
    case SaveOutcome::Kind::Replaced:
    case SaveOutcome::Kind::Gone:
    case SaveOutcome::Kind::Unchecked:
    case SaveOutcome::Kind::ChangedOnDisk:
      ShowSaveRefusal(slot, outcome);
      return;
    case SaveOutcome::Kind::Failed:
      break;
  }
  const SaveResult& result = outcome.result;
  const std::string& reason = result.reason;
  // After a failed sync the save is unconfirmed, which is not the same as unsaved, so the two
  // cases get different words.
  Label1->setText((result.syncFailed ? QStringLiteral("Save not confirmed: %1")
                                     : QStringLiteral("Not saved: %1"))
                      .arg(QString::fromLocal8Bit(reason.c_str())));
  prompts_.MsgBox(QString::fromLocal8Bit(SaveFailureText(slot, result, reason).c_str()),
                  "Save failed", MsgIcon::Critical, MsgButtons::Ok);
}

void Form1::AutomaticLoad() {
  // Undo and Redo put the selector back on a level they restore themselves.
  if (restoringLevel_) return;
  if (Check2->isChecked()) Command2_Click();
}

// Orientation comes first and tune second, the same order in which Command3_Click hands them to
// saveLevel.
ListChoice Form1::ShownLists() const { return {SelectedByte(Combo2), SelectedByte(Combo1)}; }

// Shows a level the session has already put back in memory; nothing is read from the file here.
// The selector moves first, because the captions are made from its value.
void Form1::ShowRestoredLevel(const LevelSnapshot& level) {
  if (level.slot) {
    // The change signal is handled inside setValue, so the flag needs to be up just for this call;
    // left up, it would switch off automatic loading.
    restoringLevel_ = true;
    HScroll1->setValue(*level.slot);
    restoringLevel_ = false;
  }
  SetLevelCaptions(Command2, Command3, HScroll1->value());
  // A snapshot that carries list choices gets exactly those back, including an empty selection as
  // -1. Otherwise the lists follow the level's own bytes, as after a load.
  if (level.lists) {
    Combo1->setCurrentIndex(level.lists->tune ? *level.lists->tune : -1);
    Combo2->setCurrentIndex(level.lists->orientation ? *level.lists->orientation : -1);
  } else {
    SelectByte(Combo1, session.level().LevelObjects[kTuneByte]);
    SelectByte(Combo2, session.level().LevelObjects[kOrientationByte]);
  }
  RenderLevel();
}

void Form1::mnuStartingLevel_Click() {
  const DiskWatch::Pause pause(*diskWatch);
  const QString current = QString::number(session.readStartingLevel());
  const QString answer = prompts_.InputBox(
      "Which level should you start on? Currently: " + current, "Starting Level", current);
  // The answer is passed on as typed and the session judges it. Both NotChanged and Changed end
  // without a message; the other outcomes are explained to the user.
  const StartingLevelChange change = session.changeStartingLevel(answer.toStdString());
  switch (change.outcome) {
    case StartingLevelOutcome::NotChanged:
    case StartingLevelOutcome::Changed:
      return;
    case StartingLevelOutcome::WriteFailed:
      prompts_.MsgBox(QStringLiteral("The starting level was not changed: %1.")
                          .arg(QString::fromLocal8Bit(change.failure.reason.c_str())),
                      "Starting Level", MsgIcon::Critical, MsgButtons::Ok);
      return;
    case StartingLevelOutcome::SyncFailed:
      prompts_.MsgBox(QStringLiteral("The starting level may not have been changed: the byte was "
                                     "written, but the system could not confirm that it reached "
                                     "the disk (%1).")
                          .arg(QString::fromLocal8Bit(change.failure.reason.c_str())),
                      "Starting Level", MsgIcon::Critical, MsgButtons::Ok);
      return;
    case StartingLevelOutcome::NotTheFile:
      prompts_.MsgBox(QStringLiteral("The starting level was not changed: %1 is no longer the file Trinket "
                                     "opened (another program replaced or deleted it).")
                          .arg(ShownImageName()),
                      "Starting Level", MsgIcon::Critical, MsgButtons::Ok);
      return;
    // Unlike a level save, this does not offer to overwrite the other program's value: the user
    // has to choose the command again, which reads the current value afresh.
    case StartingLevelOutcome::ChangedOnDisk:
      prompts_.MsgBox(QStringLiteral("The starting level was not changed: another program changed it to %1 "
                                     "while the question was open. Choose Starting Level again to change it.")
                          .arg(session.startingLevel()),
                      "Starting Level", MsgIcon::Critical, MsgButtons::Ok);
      return;
  }
}

}  // namespace trinket
