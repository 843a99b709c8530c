// Which file a descriptor is open on, and whether a path still names it: a
// program that keeps a file open learns here that another one renamed a new
// file over its path, or deleted it; and a stamp of the file's size and
// times, which a write changes.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace trinket::files {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity, size and change times of an open file, as fstat gives them.
struct FileStamp {
  FileIdentity identity;
  long long size = 0;
  long long modifiedNs = 0;
  long long changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> StampOf(int fd);

// The file `path` names now (through a link, as an open goes), or none when
// it cannot be looked at; `error` then holds errno.
std::optional<FileIdentity> IdentityAt(const std::string& path, int* error = nullptr);

// What `path` names now, against the file open as `open`.
enum class PathStanding {
  Same,      // the open file
  Replaced,  // another file (renamed over the path, or made anew there)
  Gone,      // nothing: the file was deleted or moved away
  Unknown,   // the path could not be looked at; `error` says why
};
struct PathCheck {
  PathStanding standing = PathStanding::Unknown;
  int error = 0;
};
PathCheck CheckPath(const std::string& path, const FileIdentity& open);

}  // namespace trinket::files
