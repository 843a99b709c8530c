// Reading a script file as any input is read: a regular file only (a FIFO,
// a device or a folder is refused without blocking on it), no larger than
// the limit, read once through one descriptor.
#pragma once

#include <cstddef>
#include <string>

namespace trinket::script {

struct ScriptFile {
  bool ok = false;
  std::string text;
  std::string error;  // when !ok: "not a regular file (a FIFO)", "larger than ...", the system's reason
};

ScriptFile ReadScriptFile(const std::string& path, std::size_t limit);

}  // namespace trinket::script
