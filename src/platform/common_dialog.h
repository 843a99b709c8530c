// The open and save file dialogs in the form of the system's common dialogs:
// our own OPENFILENAME record, GetOpenFileNameA / GetSaveFileNameA over it,
// and the replaceable backend that actually asks the user (Qt's file dialog by
// default, a scripted one in tests). Texts are ANSI: the local 8-bit encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;

namespace trinket {

// The value lStructSize must hold: the record's size in its 32-bit form.
inline constexpr std::int32_t kOpenFileNameSize = 76;

// The dialog record, field for field. Handles and counts are 32-bit signed, so
// a negative buffer size stays negative and reads as "no room" instead of
// becoming a huge unsigned capacity. Texts are NUL-terminated ANSI strings;
// lpstrFilter is a list of description/pattern strings ending in an empty one.
struct OPENFILENAME {
  std::int32_t lStructSize = 0;
  std::int32_t hwndOwner = 0;
  std::int32_t hInstance = 0;
  const char* lpstrFilter = nullptr;
  char* lpstrCustomFilter = nullptr;
  std::int32_t nMaxCustFilter = 0;
  std::int32_t nFilterIndex = 0;      // 1-based
  char* lpstrFile = nullptr;          // in: the initial name; out: the chosen path
  std::int32_t nMaxFile = 0;          // characters the dialog may write there, NUL included
  char* lpstrFileTitle = nullptr;     // out: the chosen name without its folder
  std::int32_t nMaxFileTitle = 0;     // characters the dialog may write there, NUL included
  const char* lpstrInitialDir = nullptr;
  const char* lpstrTitle = nullptr;
  std::int32_t Flags = 0;
  std::uint16_t nFileOffset = 0;      // out: where the name starts in the path
  std::uint16_t nFileExtension = 0;   // out: where the extension starts, 0 for none
  const char* lpstrDefExt = nullptr;
  std::int32_t lCustData = 0;
  void* lpfnHook = nullptr;
  const char* lpTemplateName = nullptr;
};

// Both return non-zero when a file was chosen and the record now holds it, and
// zero when the user cancelled or nothing could be written back: a record
// whose lStructSize is not kOpenFileNameSize, no file buffer or nMaxFile below
// 1 (the backend is not asked then), or a chosen path that does not fit
// nMaxFile with its NUL (the record is left as it was).
int GetOpenFileNameA(OPENFILENAME* ofn);
int GetSaveFileNameA(OPENFILENAME* ofn);

enum class FileDialogKind { Open, Save };

struct FileDialogFilter {
  std::string description;
  std::string pattern;  // as the record has it: "*.*", "*.nes;*.bin"
  bool operator==(const FileDialogFilter&) const = default;
};

// What the dialog is asked, read from the record.
struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  std::int32_t owner = 0;  // 0: no owner window
  std::string title;
  std::vector<FileDialogFilter> filters;
  std::int32_t filterIndex = 0;  // 1-based, as in the record
  std::string initialDir;
  std::string fileName;  // the file buffer's text, at most nMaxFile characters
  std::string defaultExt;
  std::int32_t flags = 0;
  // The record itself, for a backend that wants to see more than the above.
  const OPENFILENAME* record = nullptr;
};

// What the user chose.
struct FileDialogChoice {
  std::string path;
  std::int32_t filterIndex = 0;  // 1-based
  std::int32_t flags = 0;        // the record's Flags as the dialog leaves them
};

class FileDialogBackend {
 public:
  virtual ~FileDialogBackend() = default;
  // Shows the dialog and waits for it; nothing for a cancel.
  virtual std::optional<FileDialogChoice> run(const FileDialogRequest& request) = 0;
};

// The backend GetOpenFileNameA and GetSaveFileNameA use from now on; nullptr
// brings back the Qt one. Returns the one used until now.
FileDialogBackend* SetFileDialogBackend(FileDialogBackend* backend);

// Qt's modal file dialog. A non-zero owner is the widget with that native
// window id, if there is one; Flags pass through unchanged.
class QtFileDialogBackend : public FileDialogBackend {
 public:
  std::optional<FileDialogChoice> run(const FileDialogRequest& request) override;
  // Sets up `dialog` for `request` without showing it.
  static void configure(QFileDialog& dialog, const FileDialogRequest& request);
};

// How the record's values, written for a system of drive letters and
// backslashes, read on this one.
// A pattern list ("*.nes;*.bin") as Qt patterns; "*.*" means every file, also
// one without a dot in its name.
std::vector<std::string> QtNamePatterns(const std::string& pattern);
// A Qt name filter: the description followed by the patterns in parentheses.
std::string QtNameFilter(const FileDialogFilter& filter);
// A drive root such as "C:\" is the user's home folder; any other folder is
// passed as it is.
std::string QtStartFolder(const std::string& folder);

}  // namespace trinket
