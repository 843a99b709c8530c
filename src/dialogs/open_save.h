// OpenSave: the reusable file dialog object. Set its properties, call
// ShowOpen or ShowSave, read the results from the properties. Each property
// has a setter (the name with a value) and a getter (the name alone). Texts
// are ANSI strings, as the dialog record takes them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace trinket {

// Raised by ShowOpen / ShowSave for a dialog that ends without a choice, when
// CancelError is set.
class CancelErrorException : public std::runtime_error {
 public:
  static constexpr std::int32_t kNumber = 32755;
  static constexpr const char* kSource = "Run-time error";
  static constexpr const char* kDescription = "Cancel was selected";

  CancelErrorException() : std::runtime_error(kDescription) {}
  std::int32_t Number() const { return kNumber; }
  std::string Source() const { return kSource; }
  std::string Description() const { return kDescription; }
};

class OpenSave {
 public:
  static constexpr std::int16_t kDefaultMaxFileSize = 260;
  static constexpr const char* kDefaultInitDir = "C:\\";
  static constexpr const char* kDefaultFilter = "All Files (*.*)|*.*";

  OpenSave();

  void FileExt(std::int16_t value) { FileExt_ = value; }
  std::int16_t FileExt() const { return FileExt_; }
  void hWnd(std::int32_t value) { hWnd_ = value; }
  std::int32_t hWnd() const { return hWnd_; }
  // Show the save or the open dialog and wait for it. Throws
  // CancelErrorException for a cancel when CancelError is set; a cancel
  // changes no property.
  void ShowSave();
  void ShowOpen();
  void MaxFileSize(std::int16_t value) { MaxFileSize_ = value; }
  std::int16_t MaxFileSize() const { return MaxFileSize_; }
  void InitDir(const std::string& value) { InitDir_ = value; }
  const std::string& InitDir() const { return InitDir_; }
  void Flags(std::int32_t value) { Flags_ = value; }
  std::int32_t Flags() const { return Flags_; }
  // Stored encoded for the dialog: every "|" becomes a NUL, and the text ends
  // in two NULs. The getter returns that stored form.
  void Filter(const std::string& value);
  const std::string& Filter() const { return Filter_; }
  void FilterIndex(std::int16_t value) { FilterIndex_ = value; }
  std::int16_t FilterIndex() const { return FilterIndex_; }
  void FileTitle(const std::string& value) { FileTitle_ = value; }
  const std::string& FileTitle() const { return FileTitle_; }
  void FileName(const std::string& value) { FileName_ = value; }
  const std::string& FileName() const { return FileName_; }
  void DialogTitle(const std::string& value) { DialogTitle_ = value; }
  const std::string& DialogTitle() const { return DialogTitle_; }
  void DefaultExt(const std::string& value) { DefaultExt_ = value; }
  const std::string& DefaultExt() const { return DefaultExt_; }
  void CancelError(bool value) { CancelError_ = value; }
  bool CancelError() const { return CancelError_; }

 private:
  void show(bool save);

  std::int16_t FileExt_ = 0;
  std::int32_t hWnd_ = 0;
  std::int16_t MaxFileSize_ = kDefaultMaxFileSize;
  std::string InitDir_ = kDefaultInitDir;
  std::int32_t Flags_ = 0;
  std::string Filter_;
  std::int16_t FilterIndex_ = 1;
  std::string FileTitle_;
  std::string FileName_;
  std::string DialogTitle_;
  std::string DefaultExt_;
  bool CancelError_ = false;
};

}  // namespace trinket
