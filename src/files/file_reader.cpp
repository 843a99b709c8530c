// Whole-file reads with a limit, and folders read relative to their descriptor.
#include "files/file_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/descriptor.h"
#include "files/held_inputs.h"

namespace trinket::files {

// Lowers the text byte by byte. The unsigned char matters: tolower is undefined for negative
// values, which bytes above 127 would be where char is signed.
std::string ErrorText(int error) {
  std::string text = std::strerror(error);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

namespace {

Failure Because(const std::string& path, std::string reason, int error) {
  return Failure::Because(path, std::move(reason), error);
}

// The shift gives whole MiB, rounded down: a limit of 10485760 bytes reads "10 MiB".
Failure TooLarge(const std::string& path, std::size_t limit) {
  return Because(path, "larger than the limit of " + std::to_string(limit >> 20) + " MiB", EFBIG);
}

Failure OpenFailure(const std::string& path, int error, bool followLinks) {
  if (error == ENOENT) return Because(path, "no such file or directory", ENOENT);
  // With O_NOFOLLOW, ELOOP means the last part of the path is a link. When links are followed it
  // means too many of them, and the system's text is used.
  if (error == ELOOP && !followLinks) return Because(path, "a symbolic link, which is not followed here", ELOOP);
  return Because(path, ErrorText(error), error);
}

// Returns -1 with errno set, so callers must read errno before any other system call. An absolute
// path ignores `dir`.
int OpenAt(int dir, const std::string& path, const ReadOptions& options) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  // Without streams, a FIFO must not hold the open up: it is refused below.
  if (!options.streams) flags |= O_NONBLOCK;
  if (!options.followLinks) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::openat(dir, path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// Reads from the descriptor's current position and leaves it open for the caller. The type and
// size checks use fstat, so they apply to the very file being read, even if its path now names
// another.
Result<std::string> ReadDescriptor(int fd, const std::string& path, std::size_t limit, ReadOptions options) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Because(path, ErrorText(errno), errno);
  if (S_ISDIR(st.st_mode)) return Because(path, "is a directory", EISDIR);
  const bool regular = S_ISREG(st.st_mode);
  if (!regular && !(options.streams && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)))) {
    return Because(path, "not a regular file", EINVAL);
  }
  if (regular && static_cast<unsigned long long>(st.st_size) > limit) return TooLarge(path, limit);
  std::string bytes;
  // Read into place: growing by small chunks would copy a large file over
  // and over. One byte more than the size shows a file that grew.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  if (regular) bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
  for (;;) {
    const std::size_t had = bytes.size();
    if (had > limit) break;
    // Asks for at most one byte past the limit: with a limit of 10, an 11th byte is enough to
    // prove the input too large, even for a stream whose size is not known ahead.
    std::size_t want = std::min(kChunk, limit + 1 - had);
    // Stays within the reserved space, so resize does not reallocate until that space is full.
    if (bytes.capacity() > had) want = std::min(want, bytes.capacity() - had);
    bytes.resize(had + want);
    const ssize_t n = ::read(fd, bytes.data() + had, want);
    if (n < 0 && errno == EINTR) {
      bytes.resize(had);
      continue;
    }
    if (n < 0) return Because(path, ErrorText(errno), errno);
    // Cut to what arrived. A short read is normal for a pipe; only a read of 0 bytes is the end.
    bytes.resize(had + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  if (bytes.size() > limit) return TooLarge(path, limit);
  return bytes;
}

Result<std::string> ReadFile(const std::string& path, std::size_t limit, const std::string& role, ReadOptions options) {
  Descriptor file(OpenAt(AT_FDCWD, path, options));
  if (!file.valid()) return OpenFailure(path, errno, options.followLinks);
  Result<std::string> bytes = ReadDescriptor(file.get(), path, limit, options);
  // When HoldInput takes the descriptor, it must not be closed here, hence the release; otherwise
  // it closes on return.
  if (bytes && options.hold && HoldInput(file.get(), path, role, true)) file.release();
  return bytes;
}

// Held through a shared_ptr, so copies of a Folder share one descriptor, closed with the last of
// them.
struct Folder::Open {
  Descriptor fd;
  int error = 0;
};

// A failed open is not reported here: its errno is kept and each relative read() returns it. An
// empty path means the current folder.
Folder::Folder(const std::string& path) : path_(path), open_(std::make_shared<Open>()) {
  int fd;
  do {
    fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    open_->error = errno;
  } else {
    open_->fd = Descriptor(fd);
  }
}

bool Folder::exists() const { return open_->fd.valid(); }

Result<std::string> Folder::read(const std::string& relative, std::size_t limit, const std::string& role,
                                 ReadOptions options) const {
  // The name for messages only: folder "levels" and "a.bin" give "levels/a.bin", while an absolute
  // path is shown as it is.
  const std::string shown =
      relative.starts_with('/') || path_.empty() ? relative : (path_.ends_with('/') ? path_ : path_ + '/') + relative;
  if (!open_->fd.valid() && !relative.starts_with('/')) {
    if (open_->error == ENOENT) return Because(shown, "no such file or directory", ENOENT);
    return Because(shown, ErrorText(open_->error), open_->error);
  }
  // Opened relative to the descriptor, so a folder renamed meanwhile is still the one read.
  // AT_FDCWD is reached only with an absolute path, which ignores it.
  Descriptor file(OpenAt(open_->fd.valid() ? open_->fd.get() : AT_FDCWD, relative, options));
  if (!file.valid()) return OpenFailure(shown, errno, options.followLinks);
  Result<std::string> bytes = ReadDescriptor(file.get(), shown, limit, options);
  if (bytes && options.hold && HoldInput(file.get(), shown, role, true)) file.release();
  return bytes;
}

}  // namespace trinket::files
