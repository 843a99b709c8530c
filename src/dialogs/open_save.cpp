// OpenSave: fills the dialog record from the properties, shows the dialog and
// copies its results back.
#include "dialogs/open_save.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/common_dialog.h"

namespace trinket {

namespace {

// Room the dialog is told it has for the chosen file's name.
constexpr std::int32_t kFileTitleRoom = 260;
// Spaces after FileTitle in the title buffer.
constexpr std::size_t kFileTitlePadding = 256;
constexpr const char* kTemplateName = "0";

// Spaces only, as the properties have always been trimmed.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string textBeforeNul(const std::vector<char>& buffer) {
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

// `text`, then `fill` up to `length` characters in all, then a NUL that ends
// the string. Never shorter than the text and its NUL.
std::vector<char> makeBuffer(const std::string& text, char fill, std::size_t length) {
  std::vector<char> buffer(std::max(length, text.size()) + 1, fill);
  std::copy(text.begin(), text.end(), buffer.begin());
  buffer.back() = '\0';
  return buffer;
}

}  // namespace

OpenSave::OpenSave() { Filter(kDefaultFilter); }

void OpenSave::Filter(const std::string& value) {
  std::string encoded = value;
  std::replace(encoded.begin(), encoded.end(), '|', '\0');
  const auto endsInTwoNuls = [&encoded] {
    return encoded.size() >= 2 && encoded[encoded.size() - 1] == '\0' &&
           encoded[encoded.size() - 2] == '\0';
  };
  if (!endsInTwoNuls()) encoded += '\0';
  if (!endsInTwoNuls()) encoded += '\0';
  Filter_ = std::move(encoded);
}

void OpenSave::ShowSave() { show(true); }

void OpenSave::ShowOpen() { show(false); }

void OpenSave::show(bool save) {
  // The file buffer is FileName followed by NULs, MaxFileSize + 1 characters
  // in all. A FileName longer than that is kept whole with its NUL, and a
  // MaxFileSize below 0 adds no NULs: nMaxFile still says MaxFileSize, so the
  // dialog never has more room than the buffer and refuses a record without.
  const std::size_t fileLength =
      MaxFileSize_ >= 0 ? static_cast<std::size_t>(MaxFileSize_) + 1 : 0;
  std::vector<char> fileBuffer = makeBuffer(FileName_, '\0', fileLength);
  // FileTitle and 256 spaces, but never less than the room the dialog is
  // told it has, whatever the length of FileTitle.
  std::vector<char> titleBuffer = makeBuffer(
      FileTitle_ + std::string(kFileTitlePadding, ' '), '\0', kFileTitleRoom);

  OPENFILENAME ofn;
  ofn.lStructSize = kOpenFileNameSize;
  ofn.hwndOwner = hWnd_;
  ofn.hInstance = 0;
  ofn.lpstrFilter = Filter_.c_str();
  ofn.lpstrCustomFilter = nullptr;
  ofn.nMaxCustFilter = 0;
  ofn.nFilterIndex = FilterIndex_;
  ofn.lpstrFile = fileBuffer.data();
  ofn.nMaxFile = MaxFileSize_;
  ofn.lpstrFileTitle = titleBuffer.data();
  ofn.nMaxFileTitle = kFileTitleRoom;
  ofn.lpstrInitialDir = InitDir_.c_str();
  ofn.lpstrTitle = DialogTitle_.c_str();
  ofn.Flags = Flags_;
  ofn.nFileOffset = 0;
  ofn.nFileExtension = 0;
  ofn.lpstrDefExt = DefaultExt_.c_str();
  ofn.lCustData = 0;
  ofn.lpfnHook = nullptr;
  ofn.lpTemplateName = kTemplateName;

  const int chosen = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
  if (chosen == 0) {
    if (CancelError_) throw CancelErrorException();
    return;
  }

  // Read everything out of the record before any property it points into
  // changes.
  const std::string defaultExt = ofn.lpstrDefExt != nullptr ? ofn.lpstrDefExt : "";
  const std::string initDir = ofn.lpstrInitialDir != nullptr ? ofn.lpstrInitialDir : "";
  Flags_ = ofn.Flags;
  DefaultExt_ = defaultExt;
  FileName_ = trimmed(textBeforeNul(fileBuffer));
  FileTitle_ = trimmed(textBeforeNul(titleBuffer));
  FileExt_ = static_cast<std::int16_t>(ofn.nFileExtension);
  Filter_ = trimmed(Filter_);
  InitDir_ = trimmed(initDir);
  FilterIndex_ = static_cast<std::int16_t>(ofn.nFilterIndex);
}

}  // namespace trinket
