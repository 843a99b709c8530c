// File identities by fstat and stat.
#include "files/file_identity.h"

#include <cerrno>
#include <sys/stat.h>

namespace trinket::files {

namespace {

long long Nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

}  // namespace

std::optional<FileStamp> StampOf(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
  return FileStamp{{st.st_dev, st.st_ino}, static_cast<long long>(st.st_size), Nanoseconds(st.st_mtim),
                   Nanoseconds(st.st_ctim)};
}

std::optional<FileIdentity> IdentityAt(const std::string& path, int* error) {
  struct stat st {};
  // Through a link, as the open went: the file a link leads to is the one
  // a new open of the path would write into.
  if (::stat(path.c_str(), &st) != 0) {
    if (error) *error = errno;
    return std::nullopt;
  }
  return FileIdentity{st.st_dev, st.st_ino};
}

PathCheck CheckPath(const std::string& path, const FileIdentity& open) {
  int error = 0;
  const std::optional<FileIdentity> now = IdentityAt(path, &error);
  if (!now) {
    if (error == ENOENT || error == ENOTDIR) return {PathStanding::Gone, error};
    return {PathStanding::Unknown, error};
  }
  if (*now == open) return {PathStanding::Same, 0};
  return {PathStanding::Replaced, 0};
}

}  // namespace trinket::files
