// What the window does when its image changes on disk: the watch itself,
// the look at what changed once another program is done writing, and the
// questions a save asks when the file is no longer what the window last
// read or wrote.
#include "editor/disk_watch.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <cstring>

#include "editor/form1.h"
#include "interop/shown_text.h"
#include "platform/prompts.h"
#include "rom/ines_header.h"

namespace trinket {

// Turns file system events for the open image into one calm look at the file, and holds the
// window's answers to what that look or a save finds. Events for the file and its folder both end
// in seen, which restarts a one-shot timer; settled then calls Form1::CheckImageOnDisk, which
// reloads, asks or just reports. The flags paused_, checking_ and pending_ hold a look back
// without losing it. On the window's side, diskStanding_ and keptOver_ keep the same news from
// being told or asked twice. ReopenToSave, AgreedToOverwriteChange and ShowSaveRefusal serve the
// save.
DiskWatch::DiskWatch(Form1& form) : QObject(&form), form_(form) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &DiskWatch::seen);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &DiskWatch::seen);
  connect(&settle_, &QTimer::timeout, this, &DiskWatch::settled);
}

DiskWatch::Pause::~Pause() {
  // Pauses nest through the counter: only the end of the last one starts the timer, and only if an
  // event came in or was still waiting.
  if (--watch_.paused_ == 0 && watch_.pending_) watch_.settle_.start();
}

void DiskWatch::watch(const QString& path) {
  stop();
  path_ = path;
  const QString folder = QFileInfo(path).absolutePath();
  // The folder is watched as well, because Qt drops a file from its list once it is deleted; a new
  // file at the same path is then noticed through the folder.
  if (!folder.isEmpty()) watcher_.addPath(folder);
  rearm();
}

void DiskWatch::stop() {
  settle_.stop();
  // Cleared so that a Pause ending later does not start a look on behalf of the path given up
  // here.
  pending_ = false;
  if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  path_.clear();
  watched_.reset();
}

void DiskWatch::rearm() {
  if (path_.isEmpty()) return;
  const std::optional<files::FileIdentity> now = files::IdentityAt(QFile::encodeName(path_).toStdString());
  const bool watching = watcher_.files().contains(path_);
  // Nothing to do while Qt still lists the path and the same file stands there, so this can be
  // called as often as wanted.
  if (watching && now && now == watched_) return;
  // Adding a path that is already listed does nothing, so it is removed first to make the watch
  // take hold of the file now there.
  if (watching) watcher_.removePath(path_);
  watched_ = now;
  if (now) watcher_.addPath(path_);
}

void DiskWatch::seen() {
  // Set even while paused or checking: the end of the pause, or the end of settled, reads it and
  // starts the timer then.
  pending_ = true;
  // Each new event puts the look off again, until the writer is done.
  if (paused_ == 0 && !checking_) settle_.start();
}

void DiskWatch::settled() {
  if (paused_ > 0 || checking_) return;  // looked at when the pause ends
  if (QApplication::activeModalWidget() != nullptr) {
    // A question or a dialog is open: nothing changes under it; look again
    // once it is answered.
    pending_ = true;
    settle_.start();
    return;
  }
  // Cleared before the check, not after it, so that an event arriving during the check sets it
  // again and leads to another look below.
  pending_ = false;
  rearm();
  // The check can open a message box, whose event loop goes on delivering watcher and timer
  // signals; the flag keeps a second check from starting inside the first.
  checking_ = true;
  form_.CheckImageOnDisk();
  checking_ = false;
  // The file may have been replaced once more while the check ran or a question stood open. If the
  // check stopped the watch, path_ is empty and this does nothing.
  rearm();
  if (pending_) settle_.start();
}

// --- The window's side. -------------------------------------------------------

QString Form1::ShownImageName() const {
  return interop::EscapedText(QFileInfo(QFile::decodeName(QByteArray::fromStdString(session.rom().path()))).fileName());
}

void Form1::CheckImageOnDisk() {
  if (!session.rom().isOpen()) return;
  const DiskChange change = session.checkDisk();
  const QString name = ShownImageName();
  // Only a change of standing is reported, so further events on a file already known as replaced
  // or deleted leave the status line alone.
  if (change.file != diskStanding_) {
    diskStanding_ = change.file;
    switch (change.file) {
      case files::PathStanding::Replaced:
        // With nothing unsaved, nothing is lost by showing the new file.
        if (!session.hasUnsavedEdits() && OpenReplacement()) return;
        Label1->setText(QStringLiteral("%1 was replaced by another file: a save asks before it writes there").arg(name));
        return;
      case files::PathStanding::Gone:
        Label1->setText(QStringLiteral("%1 was deleted: a save will not make it again").arg(name));
        return;
      case files::PathStanding::Same:
      case files::PathStanding::Unknown:
        break;
    }
  }
  if (change.file != files::PathStanding::Same || !change.shown()) return;

  const int slot = session.loadedSlot().value_or(-1);
  const QString level = QStringLiteral("level %1").arg(slot + 1);
  // A refused reload is remembered with the slot and what the disk held then. The same contents do
  // not raise the question again, but a further change to the level does.
  const bool keptBefore = change.level && keptOver_ && *keptOver_ == std::make_pair(slot, change.levelOnDisk);
  if (keptBefore && !change.graphics) return;  // asked about already
  // With no unsaved edits this stands as it is, and the level is reloaded without a question.
  bool reloadLevel = change.level && !keptBefore;
  if (reloadLevel && session.hasUnsavedEdits()) {
    const QString what = change.graphics ? level + QStringLiteral(" and the graphics") : level;
    reloadLevel = prompts_.MsgBox(QStringLiteral("Another program changed %1 in %2.\n\nReload %3? Your edits stay on "
                                                 "the undo history. No keeps editing; a save then asks before it "
                                                 "writes over the level on disk.")
                                      .arg(what, name, level),
                                  "Changed on disk", MsgIcon::Question, MsgButtons::YesNo) == MsgAnswer::Yes;
    // The image may have been closed while the question was open.
    if (!session.rom().isOpen()) return;
    if (!reloadLevel) keptOver_ = std::make_pair(slot, change.levelOnDisk);
  }
  // The level shown is loaded again only where the load button would load it.
  if (reloadLevel && HScroll1->value() != slot) reloadLevel = false;
  // The graphics come first, so that the level is then drawn with the new ones.
  if (change.graphics) Command1_Click();
  if (reloadLevel) {
    Command2_Click();
  } else if (change.graphics) {
    RenderLevel();  // the level in memory, edits and all, in the new graphics
  }
  QString done;
  if (reloadLevel && change.graphics) {
    done = level + QStringLiteral(" and the graphics reloaded");
  } else if (reloadLevel) {
    done = level + QStringLiteral(" reloaded");
  } else if (change.graphics) {
    done = QStringLiteral("the graphics reloaded");
  }
  // Loaded slot 2 with changed graphics and a refused level reads "the graphics reloaded; level 3
  // kept as it is here".
  if (change.level && !reloadLevel) {
    done += (done.isEmpty() ? QString() : QStringLiteral("; ")) + level + QStringLiteral(" kept as it is here");
  }
  Label1->setText(QStringLiteral("%1 changed on disk: %2").arg(name, done));
}

void Form1::waitingForWriter(const std::string& holder) {
  Label1->setText(QStringLiteral("Waiting for %1 to finish writing %2…")
                      .arg(QString::fromLocal8Bit(holder.c_str()), ShownImageName()));
  // Drawn at once, since an ordinary update would wait for the event loop to run again.
  Label1->repaint();
}

// True means the replacement has been dealt with and the status line written, even when opening
// failed; false means the session was not touched and the caller still has to report.
bool Form1::OpenReplacement() {
  const std::string path = session.rom().path();
  {
    // Only an image of the game is opened unasked.
    RomImage probe;
    if (!probe.OpenRomImage(path, OpenMode::ReadOnly) || !HasInesSignature(probe)) return false;
  }
  const QString name = ShownImageName();
  if (const OpenStatus opened = session.reopenImage(); !opened) {
    diskWatch->stop();
    RomNotLoaded();
    ShowWhereTheEditsAre();
    Label1->setText(QStringLiteral("%1 was replaced by another file, which could not be opened: %2")
                        .arg(name, QString::fromLocal8Bit(opened.error().failure.reason.c_str())));
    return true;
  }
  // Back to Same, so that the next replacement or deletion counts as news again in
  // CheckImageOnDisk.
  diskStanding_ = files::PathStanding::Same;
  diskWatch->watch(QFile::decodeName(QByteArray::fromStdString(path)));
  Command1_Click();
  const std::optional<int> slot = session.loadedSlot();
  // The level is loaded from the new file only if the scroll bar still stands on the loaded slot;
  // otherwise the level in memory is just redrawn.
  const bool level = slot && HScroll1->value() == *slot;
  if (level) {
    Command2_Click();
  } else {
    RenderLevel();
  }
  Label1->setText(level ? QStringLiteral("%1 was replaced by another file, now open: level %2 and the graphics reloaded")
                              .arg(name)
                              .arg(*slot + 1)
                        : QStringLiteral("%1 was replaced by another file, now open: the graphics reloaded").arg(name));
  return true;
}

// Gives true only when the user agreed and the file now at the path is open, has an iNES header
// and can be written; the caller may then go on with the save.
bool Form1::ReopenToSave(int slot) {
  const QString name = ShownImageName();
  if (prompts_.MsgBox(QStringLiteral("%1 is no longer the file Trinket opened: another program replaced it.\n\n"
                                     "Open the file now at that path and save level %2 into it? No saves nothing; "
                                     "your edits stay here.")
                          .arg(name)
                          .arg(slot + 1),
                      "Save to Level", MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes) {
    Label1->setText(QStringLiteral("Not saved: %1 was replaced by another file").arg(name));
    return false;
  }
  const std::string path = session.rom().path();
  const OpenStatus opened = session.reopenImage();
  // Doubles as the result: while it stays empty, the reopened file can be used.
  QString refusal;
  if (!opened) {
    refusal = QStringLiteral("%1 could not be opened: %2.").arg(name, QString::fromLocal8Bit(opened.error().failure.reason.c_str()));
  } else if (!HasInesSignature(session.rom())) {
    refusal = QStringLiteral("The file now at %1 has no iNES header: it may not be a ROM image.").arg(name);
    session.closeImage();
  } else if (session.rom().isReadOnly()) {
    refusal = QStringLiteral("The file now at %1 cannot be written.").arg(name);
  }
  if (!refusal.isEmpty()) {
    // A read-only file stays open; the window goes back to its state without an image only when
    // none is left open.
    if (!session.rom().isOpen()) {
      diskWatch->stop();
      RomNotLoaded();
    }
    ShowWhereTheEditsAre();
    Label1->setText(QStringLiteral("Not saved: %1 was replaced by another file").arg(name));
    prompts_.MsgBox(refusal + QStringLiteral("\n\nLevel %1 was not saved.").arg(slot + 1), "Save failed",
                    MsgIcon::Critical, MsgButtons::Ok);
    return false;
  }
  diskStanding_ = files::PathStanding::Same;
  diskWatch->watch(QFile::decodeName(QByteArray::fromStdString(path)));
  // The graphics of the file now open, under the level in memory.
  Command1_Click();
  // Unlike OpenReplacement, this does not load the level from the file, as the edits in memory are
  // what is about to be saved.
  RenderLevel();
  return true;
}

bool Form1::AgreedToOverwriteChange(int slot) {
  const QString name = ShownImageName();
  // Any answer other than Yes counts as a refusal and leaves a note in the status line.
  if (prompts_.MsgBox(QStringLiteral("Another program changed level %1 in %2 since Trinket last loaded or saved "
                                     "it.\n\nSave over those changes? No saves nothing; your edits stay here.")
                          .arg(slot + 1)
                          .arg(name),
                      "Save to Level", MsgIcon::Warning, MsgButtons::YesNo) == MsgAnswer::Yes) {
    return true;
  }
  Label1->setText(QStringLiteral("Not saved: level %1 changed on disk").arg(slot + 1));
  return false;
}

void Form1::ShowSaveRefusal(int slot, const SaveOutcome& outcome) {
  const QString name = ShownImageName();
  switch (outcome.kind) {
    case SaveOutcome::Kind::Gone:
      Label1->setText(QStringLiteral("Not saved: %1 no longer exists").arg(name));
      prompts_.MsgBox(QStringLiteral("%1 was deleted or moved away since Trinket opened it, so level %2 was not "
                                     "saved: Trinket does not make a new file in its place.\n\nYour edits stay "
                                     "here. Put the image back at that path and save again.")
                          .arg(name)
                          .arg(slot + 1),
                      "Save failed", MsgIcon::Critical, MsgButtons::Ok);
      return;
    case SaveOutcome::Kind::Unchecked: {
      const QString reason = QString::fromLocal8Bit(std::strerror(outcome.error));
      Label1->setText(QStringLiteral("Not saved: %1 could not be checked (%2)").arg(name, reason));
      prompts_.MsgBox(QStringLiteral("Level %1 was not saved: Trinket could not make sure that %2 is still the "
                                     "file it opened and that the level's slot holds what it last read there "
                                     "(%3).\n\nThe file has not been changed.")
                          .arg(slot + 1)
                          .arg(name, reason),
                      "Save failed", MsgIcon::Critical, MsgButtons::Ok);
      return;
    }
    // This kind and the next have questions of their own in ReopenToSave and
    // AgreedToOverwriteChange, so they get the status line without a message box.
    case SaveOutcome::Kind::Replaced:
      Label1->setText(QStringLiteral("Not saved: %1 was replaced by another file").arg(name));
      return;
    case SaveOutcome::Kind::ChangedOnDisk:
      Label1->setText(QStringLiteral("Not saved: level %1 changed on disk").arg(slot + 1));
      return;
    default:
      return;
  }
}

}  // namespace trinket
