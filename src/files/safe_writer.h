// Every file the programs write goes through WriteOutputs. Each output is a
// new file made with O_CREAT | O_EXCL | O_NOFOLLOW in the output's folder
// (opened once, all else relative to it), written and synced, then renamed
// over the name; on any failure the old file (or none) stays. A name that
// exists is replaced only when it is a regular file; a link (even one to a
// regular file), a FIFO, a device, a socket or a folder is refused, saying
// what it is. No output is ever a held input (see held_inputs.h), by device
// and inode. "-" and /dev/stdout are standard output.
//
// The outputs of one call are one batch: the writer's lock is taken on every
// file being replaced, in one order every writer follows, and held until the
// batch is done; all new files are written and synced (the waits
// overlapped), each checked again and closed, then renamed, and each folder
// synced once. A command interrupted by a signal removes its new files.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/result.h"

namespace trinket::files {

// Who may have edited an existing output, which decides whether it is
// replaced without `force`.
enum class OutputKind {
  Derived,   // made from the inputs each time (a rendered PNG, a tileset picture): replaced
  UserFile,  // a file a user may have edited (a map, an image, a patch): only with force
};

struct Output {
  std::string path;
  std::string_view bytes;  // the caller keeps them alive during the call
  OutputKind kind = OutputKind::Derived;
  unsigned mode = 0666;  // of a new file, before the umask; a replaced file keeps its own
  // The folder of the tree this output belongs to, when it is one of a
  // tree's files and its path begins with this folder as written: no folder
  // between it and the output may be a link, as the output itself may not,
  // nor "..". Empty: the output stands alone.
  std::string tree = {};
};

struct WriteOptions {
  bool force = false;  // replace a UserFile
  // When another program holds the lock on a file being replaced: wait for
  // it (after telling `onWait`) instead of refusing at once.
  bool wait = false;
  // Whether the command offers --wait, for the refusal's advice.
  bool waitOffered = false;
  std::function<void(const std::string& path, const std::string& holder)> onWait;
};

// Whether `path` names standard output: "-" or /dev/stdout.
bool IsStandardOutput(std::string_view path);

// The checks alone (folders, names, held inputs, --force), for a command
// that refuses before a long piece of work; WriteOutputs makes them again.
Status CheckOutputs(const std::vector<Output>& outputs, bool force);

// Writes the batch. A refusal before the first rename changes nothing.
Status WriteOutputs(const std::vector<Output>& outputs, const WriteOptions& options);

// Makes the folder `path` when it is missing. With `parents`, the folders
// above it too, as mkdir -p does, and fails when `path` is then no folder;
// without, a name there that is not a folder is left for the writer to refuse.
Status MakeFolder(const std::string& path, bool parents);

// Installs the handlers that remove new files on an interruption now, not
// at the first write, so that a program with handlers of its own can put
// them after these (a batch holds the signals back, so none is missed).
void InstallInterruptionCleanup();

}  // namespace trinket::files
