// GetOpenFileNameA / GetSaveFileNameA over a replaceable backend, and the Qt
// file dialog as the backend the program uses.
#include "platform/common_dialog.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <cstring>

namespace trinket {

namespace {

FileDialogBackend*& installedBackend() {
  static FileDialogBackend* backend = nullptr;
  return backend;
}

FileDialogBackend& currentBackend() {
  static QtFileDialogBackend qtBackend;
  FileDialogBackend* backend = installedBackend();
  return backend != nullptr ? *backend : qtBackend;
}

std::string textOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Description/pattern pairs up to the empty string that ends the list. A
// description without a pattern ends it too.
std::vector<FileDialogFilter> filterPairs(const char* filter) {
  std::vector<FileDialogFilter> pairs;
  if (filter == nullptr) return pairs;
  const char* at = filter;
  while (*at != '\0') {
    FileDialogFilter pair;
    pair.description = at;
    at += pair.description.size() + 1;
    if (*at == '\0') break;
    pair.pattern = at;
    at += pair.pattern.size() + 1;
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

// The first character after the last dot of the name part, or 0 when the name
// has no dot or ends in one.
std::uint16_t extensionPosition(const std::string& path, std::size_t nameStart) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart || dot + 1 == path.size()) return 0;
  return static_cast<std::uint16_t>(dot + 1);
}

int runFileDialog(OPENFILENAME* ofn, FileDialogKind kind) {
  if (ofn == nullptr || ofn->lStructSize != kOpenFileNameSize) return 0;
  if (ofn->lpstrFile == nullptr || ofn->nMaxFile < 1) return 0;
  const std::size_t capacity = static_cast<std::size_t>(ofn->nMaxFile);

  FileDialogRequest request;
  request.kind = kind;
  request.owner = ofn->hwndOwner;
  request.title = textOf(ofn->lpstrTitle);
  request.filters = filterPairs(ofn->lpstrFilter);
  request.filterIndex = ofn->nFilterIndex;
  request.initialDir = textOf(ofn->lpstrInitialDir);
  // Only the part of the buffer the dialog was given counts, NUL or not.
  request.fileName.assign(ofn->lpstrFile, strnlen(ofn->lpstrFile, capacity));
  request.defaultExt = textOf(ofn->lpstrDefExt);
  request.flags = ofn->Flags;
  request.record = ofn;

  const std::optional<FileDialogChoice> choice = currentBackend().run(request);
  if (!choice) return 0;
  const std::string& path = choice->path;
  // A path that does not fit is no choice: writing part of it would hand back
  // the name of some other file.
  if (path.size() + 1 > capacity) return 0;

  std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  ofn->nFileOffset = static_cast<std::uint16_t>(nameStart);
  ofn->nFileExtension = extensionPosition(path, nameStart);
  if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle >= 1) {
    // The name alone, cut to the room the caller announced.
    const std::size_t room = static_cast<std::size_t>(ofn->nMaxFileTitle) - 1;
    const std::size_t length = std::min(path.size() - nameStart, room);
    std::memcpy(ofn->lpstrFileTitle, path.data() + nameStart, length);
    ofn->lpstrFileTitle[length] = '\0';
  }
  ofn->nFilterIndex = choice->filterIndex;
  ofn->Flags = choice->flags;
  return 1;
}

QString fromAnsi(const std::string& text) { return QString::fromLocal8Bit(text); }

// The 0-based pair in use, or -1. Hiding the patterns, Qt names the selected
// filter by its description alone.
qsizetype selectedFilter(const QFileDialog& dialog, const std::vector<FileDialogFilter>& filters) {
  const QString selected = dialog.selectedNameFilter();
  const qsizetype whole = dialog.nameFilters().indexOf(selected);
  if (whole >= 0) return whole;
  for (std::size_t i = 0; i < filters.size(); ++i) {
    if (fromAnsi(filters[i].description).trimmed() == selected.trimmed()) {
      return static_cast<qsizetype>(i);
    }
  }
  return -1;
}

}  // namespace

int GetOpenFileNameA(OPENFILENAME* ofn) { return runFileDialog(ofn, FileDialogKind::Open); }

int GetSaveFileNameA(OPENFILENAME* ofn) { return runFileDialog(ofn, FileDialogKind::Save); }

FileDialogBackend* SetFileDialogBackend(FileDialogBackend* backend) {
  FileDialogBackend* previous = &currentBackend();
  installedBackend() = backend;
  return previous;
}

std::vector<std::string> QtNamePatterns(const std::string& pattern) {
  std::vector<std::string> patterns;
  std::size_t start = 0;
  while (start <= pattern.size()) {
    std::size_t end = pattern.find(';', start);
    if (end == std::string::npos) end = pattern.size();
    std::string one = pattern.substr(start, end - start);
    one.erase(0, one.find_first_not_of(' '));
    one.erase(one.find_last_not_of(' ') + 1);
    // Here a name need not have a dot to have no extension; "*.*" has always
    // meant every file.
    if (one == "*.*") one = "*";
    if (!one.empty()) patterns.push_back(one);
    start = end + 1;
  }
  return patterns;
}

std::string QtNameFilter(const FileDialogFilter& filter) {
  // Appended piece by piece onto one string: assigning a literal to a string
  // that was grown in a loop sends GCC's overlap analysis astray.
  const std::vector<std::string> patterns = QtNamePatterns(filter.pattern);
  std::string text = filter.description + " (";
  if (patterns.empty()) text += '*';
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (i > 0) text += ' ';
    text += patterns[i];
  }
  text += ')';
  return text;
}

std::string QtStartFolder(const std::string& folder) {
  // There are no drives here. A drive root is where a user's own files
  // start, and here that is the home folder, not the root of the system.
  const bool driveRoot = folder.size() == 3 &&
                         std::isalpha(static_cast<unsigned char>(folder[0])) != 0 &&
                         folder[1] == ':' && folder[2] == '\\';
  return driveRoot ? QDir::homePath().toLocal8Bit().toStdString() : folder;
}

void QtFileDialogBackend::configure(QFileDialog& dialog, const FileDialogRequest& request) {
  const bool save = request.kind == FileDialogKind::Save;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The descriptions already say which files they show; Qt would repeat the
  // patterns, which after "*.*" became "*" would no longer match them.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  // An empty title keeps Qt's own "Open" or "Save As".
  if (!request.title.empty()) dialog.setWindowTitle(fromAnsi(request.title));

  QStringList nameFilters;
  for (const FileDialogFilter& filter : request.filters) {
    nameFilters << fromAnsi(QtNameFilter(filter));
  }
  if (!nameFilters.isEmpty()) {
    dialog.setNameFilters(nameFilters);
    const bool inRange = request.filterIndex >= 1 && request.filterIndex <= nameFilters.size();
    dialog.selectNameFilter(nameFilters[inRange ? request.filterIndex - 1 : 0]);
  }
  if (!request.initialDir.empty()) {
    dialog.setDirectory(fromAnsi(QtStartFolder(request.initialDir)));
  }
  if (!request.fileName.empty()) dialog.selectFile(fromAnsi(request.fileName));
  if (!request.defaultExt.empty()) dialog.setDefaultSuffix(fromAnsi(request.defaultExt));
}

std::optional<FileDialogChoice> QtFileDialogBackend::run(const FileDialogRequest& request) {
  QWidget* owner = nullptr;
  if (request.owner != 0) {
    owner = QWidget::find(static_cast<WId>(static_cast<std::uint32_t>(request.owner)));
  }
  QFileDialog dialog(owner);
  configure(dialog, request);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;

  FileDialogChoice choice;
  choice.path = files.first().toLocal8Bit().toStdString();
  const qsizetype selected = selectedFilter(dialog, request.filters);
  choice.filterIndex =
      selected >= 0 ? static_cast<std::int32_t>(selected + 1) : request.filterIndex;
  choice.flags = request.flags;
  return choice;
}

}  // namespace trinket
