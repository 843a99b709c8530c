// Reading a file whole: a regular file (or, when a caller allows it, a
// pipe) of at most a given size, never read past that size, and held as an
// input of the command. A refusal names the file and says why.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "files/result.h"

namespace trinket::files {

struct ReadOptions {
  // Recorded in the held inputs (see held_inputs.h): no output of the
  // command may replace it. Off for a file read only to compare it with
  // what is about to replace it.
  bool hold = true;
  // A symbolic link at the last part of the path is refused instead of
  // followed.
  bool followLinks = true;
  // A pipe or a character device is read to its end, within the limit, as
  // when a patch comes from `cat x |`. Otherwise only a regular file is read;
  // a FIFO is refused without waiting for a writer.
  bool streams = false;
};

// The bytes of the file at `path`, at most `limit`. `role` names the file in
// the held inputs ("the patch"). Failures name `path`: "no such file or
// directory", "is a directory", "not a regular file", "larger than the limit
// of N MiB", or the system's reason; `error` holds the errno where there is
// one (ENOENT for a file that is not there, EFBIG for one too large).
Result<std::string> ReadFile(const std::string& path, std::size_t limit, const std::string& role,
                             ReadOptions options = {});

// The same for a descriptor opened by the caller (the directory-relative
// reads of a Folder), read from its current offset.
// The caller holds it as an input if it should be.
Result<std::string> ReadDescriptor(int fd, const std::string& path, std::size_t limit, ReadOptions options = {});

// A folder opened once; files in it are found relative to its descriptor,
// so the folder's own path is resolved by the system once. A folder that
// cannot be opened reads as one holding nothing when it is not there, and
// fails every read with its reason otherwise.
class Folder {
 public:
  explicit Folder(const std::string& path);

  const std::string& path() const { return path_; }
  bool exists() const;

  // The file `relative` (a path below the folder, or an absolute one), read
  // as ReadFile reads it: only a regular file, at most `limit` bytes, held
  // unless `options.hold` is off. A file that is not there fails with error
  // ENOENT. Failures name the folder's path joined with `relative`.
  Result<std::string> read(const std::string& relative, std::size_t limit, const std::string& role,
                           ReadOptions options = {}) const;

 private:
  struct Open;
  std::string path_;
  std::shared_ptr<Open> open_;
};

}  // namespace trinket::files
