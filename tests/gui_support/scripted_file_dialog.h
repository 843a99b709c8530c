// A file dialog answered from a script, recording the record each call was
// handed, field by field, as the dialog saw it. Installed for as long as it
// lives.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/common_dialog.h"

namespace trinket::test {

class ScriptedFileDialog : public FileDialogBackend {
 public:
  struct Answer {
    std::string path;
    std::int32_t filterIndex = 1;
    std::optional<std::int32_t> flags;  // none: the record's Flags unchanged
  };

  // A record's texts: nothing for a null pointer.
  using Text = std::optional<std::string>;

  struct Seen {
    FileDialogRequest request;  // as decoded; `record` is not kept
    std::int32_t lStructSize = 0;
    std::int32_t hwndOwner = 0;
    std::int32_t hInstance = 0;
    Text filter;  // every string of the list with its NUL, and the final NUL
    bool customFilterNull = false;
    std::int32_t nMaxCustFilter = 0;
    std::int32_t nFilterIndex = 0;
    // The file buffer: its nMaxFile characters and the NUL after them.
    std::string fileBuffer;
    std::int32_t nMaxFile = 0;
    Text titleBuffer;  // up to its first NUL
    std::int32_t nMaxFileTitle = 0;
    Text initialDir, title, defExt, templateName;
    std::int32_t flags = 0;
    std::uint16_t nFileOffset = 0;
    std::uint16_t nFileExtension = 0;
    std::int32_t lCustData = 0;
    bool hookNull = false;
  };

  ScriptedFileDialog() : previous_(SetFileDialogBackend(this)) {}
  ~ScriptedFileDialog() override { SetFileDialogBackend(previous_); }
  ScriptedFileDialog(const ScriptedFileDialog&) = delete;
  ScriptedFileDialog& operator=(const ScriptedFileDialog&) = delete;

  // Answers in order; nothing (or an empty script) is a cancel.
  std::deque<std::optional<Answer>> answers;
  std::vector<Seen> seen;

  void choose(std::string path, std::int32_t filterIndex = 1,
              std::optional<std::int32_t> flags = std::nullopt) {
    answers.push_back(Answer{std::move(path), filterIndex, flags});
  }
  void cancel() { answers.push_back(std::nullopt); }

  std::optional<FileDialogChoice> run(const FileDialogRequest& request) override {
    seen.push_back(snapshot(request));
    if (answers.empty()) return std::nullopt;
    const std::optional<Answer> answer = answers.front();
    answers.pop_front();
    if (!answer) return std::nullopt;
    return FileDialogChoice{answer->path, answer->filterIndex,
                            answer->flags.value_or(request.flags)};
  }

 private:
  static Text text(const char* at) { return at ? Text(at) : std::nullopt; }

  static Text filterList(const char* at) {
    if (!at) return std::nullopt;
    std::string list;
    while (*at != '\0') {
      const std::string one(at);
      list += one;
      list += '\0';
      at += one.size() + 1;
    }
    list += '\0';
    return list;
  }

  static Seen snapshot(const FileDialogRequest& request) {
    Seen s;
    s.request = request;
    s.request.record = nullptr;
    const OPENFILENAME& r = *request.record;
    s.lStructSize = r.lStructSize;
    s.hwndOwner = r.hwndOwner;
    s.hInstance = r.hInstance;
    s.filter = filterList(r.lpstrFilter);
    s.customFilterNull = r.lpstrCustomFilter == nullptr;
    s.nMaxCustFilter = r.nMaxCustFilter;
    s.nFilterIndex = r.nFilterIndex;
    if (r.lpstrFile && r.nMaxFile >= 0) {
      s.fileBuffer.assign(r.lpstrFile, static_cast<std::size_t>(r.nMaxFile) + 1);
    }
    s.nMaxFile = r.nMaxFile;
    s.titleBuffer = text(r.lpstrFileTitle);
    s.nMaxFileTitle = r.nMaxFileTitle;
    s.initialDir = text(r.lpstrInitialDir);
    s.title = text(r.lpstrTitle);
    s.flags = r.Flags;
    s.nFileOffset = r.nFileOffset;
    s.nFileExtension = r.nFileExtension;
    s.defExt = text(r.lpstrDefExt);
    s.lCustData = r.lCustData;
    s.hookNull = r.lpfnHook == nullptr;
    s.templateName = text(r.lpTemplateName);
    return s;
  }

  FileDialogBackend* previous_;
};

}  // namespace trinket::test
