// Opening an image from outside the window: a path given on the command line
// or a file dropped on the window opens just as choosing it in "Open Rom..."
// would, through the same steps and with the same messages; the file dialog
// object is left holding the path, as a choice in it leaves it.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>
#include <cstdio>
#include <functional>
#include <optional>

#include "dialogs/open_save.h"
#include "editor/form1.h"
#include "files/shown_text.h"
#include "interop/shown_text.h"
#include "platform/prompts.h"
#include "rom/ines_header.h"

namespace trinket {

namespace {

// Whether a file address names this machine: no host, or this one by name.
bool OnThisMachine(const QUrl& url) {
  const QString host = url.host();
  return host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0 ||
         host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

// The one local file a drag carries, or nothing: several files, a folder, or
// anything that is not a file on this machine is not an image to open.
std::optional<QString> DraggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile() || !OnThisMachine(urls.front())) {
    return std::nullopt;
  }
  QUrl local = urls.front();
  local.setHost(QString());  // a named host would read as a network path
  const QString path = local.toLocalFile();
  if (path.isEmpty() || QFileInfo(path).isDir()) return std::nullopt;
  return path;
}

// The action to answer a drag with. Never a move: the source would take the
// file as moved here and delete it.
std::optional<Qt::DropAction> SafeDropAction(Qt::DropActions offered) {
  if (offered & Qt::CopyAction) return Qt::CopyAction;
  if (offered & Qt::LinkAction) return Qt::LinkAction;
  return std::nullopt;
}

// Accepts a drag of one local file with a copy (or link), refuses any other.
bool AnswerDrag(QDropEvent* event) {
  const std::optional<Qt::DropAction> action = SafeDropAction(event->possibleActions());
  if (!action || !DraggedFile(event->mimeData())) {
    event->ignore();
    return false;
  }
  event->setDropAction(*action);
  event->accept();
  return true;
}

}  // namespace

OpenSave& Form1::romFileDialog() {
  fileDialog->DialogTitle("Open ROM...");
  return *fileDialog;
}

namespace {

// The file's name as messages show it.
QString ShownFileName(const std::string& path) {
  return interop::EscapedText(QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).fileName());
}

}  // namespace

Status Form1::openRomPath(const std::string& path, const std::function<void(const Failure&)>& whyNot) {
  const OpenStatus opened = session.openImage(path);
  if (opened) {
    // A save writes level bytes into whatever file is open: a file that is
    // no ROM image is opened only when the user says so.
    if (!HasInesSignature(session.rom()) &&
        prompts_.MsgBox(QStringLiteral("%1 has no iNES header: it may not be a ROM image. Open it anyway?")
                            .arg(ShownFileName(path)),
                        "Open ROM...", MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes) {
      session.closeImage();
      return Failure::DeclinedBy(path);
    }
    RomLoaded();
    return {};
  }
  const OpenFailure& failure = opened.error();
  if (failure.kind == OpenFailure::Kind::AccessFailure) {
    // After the dialog (whose Cancel leaves an empty path) nothing is
    // said; a path named from outside the window says why.
    if (whyNot && !path.empty()) whyNot(failure.failure);
    return failure.failure;
  }
  prompts_.MsgBox("You already have a rom open.", "Error", MsgIcon::Information, MsgButtons::Ok);
  return failure.failure;
}

void Form1::ShowOpenFailure(const Failure& failure) {
  prompts_.MsgBox(QStringLiteral("%1 could not be opened: %2.")
                      .arg(ShownFileName(failure.subject), QString::fromLocal8Bit(failure.reason.c_str())),
                  "Open ROM...", MsgIcon::Critical, MsgButtons::Ok);
}

Status Form1::openRomFile(const QString& path, const std::function<void(const Failure&)>& alsoTell) {
  // The dialog hands back a full path; a relative one is taken from the
  // current folder, as the shell meant it.
  const QString full = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
  OpenSave& dialog = romFileDialog();
  dialog.FileName(QFile::encodeName(full).toStdString());
  return openRomPath(dialog.FileName(), [&](const Failure& failure) {
    if (alsoTell) alsoTell(failure);
    ShowOpenFailure(failure);
  });
}

void Form1::openAtStartUp(const QString& path) {
  // Once the event loop runs: the window is up first, as it is when a user
  // chooses the file, and a message box has a window to stand over.
  QMetaObject::invokeMethod(
      this,
      [this, path] {
        // Whoever typed the command is told why on standard error too,
        // before the message box waits for its answer.
        openRomFile(path, [&path](const Failure& failure) {
          std::fprintf(stderr, "trinket: %s was not opened: %s\n",
                       EscapedForTerminal(QFile::encodeName(path).toStdString()).c_str(), failure.reason.c_str());
        });
      },
      Qt::QueuedConnection);
}

void Form1::dragEnterEvent(QDragEnterEvent* event) { AnswerDrag(event); }

void Form1::dragMoveEvent(QDragMoveEvent* event) { AnswerDrag(event); }

void Form1::dropEvent(QDropEvent* event) {
  if (!AnswerDrag(event)) return;
  const QString path = *DraggedFile(event->mimeData());
  // After the drop has been answered: opening decodes the graphics and may
  // show a message box, and the source of the drag should not wait for that.
  QMetaObject::invokeMethod(this, [this, path] { openRomFile(path); }, Qt::QueuedConnection);
}

}  // namespace trinket
