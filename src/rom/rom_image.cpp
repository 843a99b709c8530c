// POSIX implementation of the open image: one descriptor, one pread or pwrite
// per byte.
#include "rom/rom_image.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>

#include "files/writer_lock.h"

namespace trinket {

ssize_t FileIo::readAt(int fd, void* buffer, std::size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}

ssize_t FileIo::writeAt(int fd, const void* buffer, std::size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}

int FileIo::syncFile(int fd) { return ::fdatasync(fd); }

int FileIo::closeFile(int fd) { return ::close(fd); }

FileIo& FileIo::system() {
  static FileIo io;
  return io;
}

namespace {

// Errors that say the path or the file cannot be reached, as opposed to the
// system failing in some other way.
bool IsAccessError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EROFS:
    case ENXIO:
    case ENODEV:
    case ETXTBSY:
      return true;
    default:
      return false;
  }
}

int OpenNoFollowUp(const char* path, int mode) {
  int fd;
  do {
    // O_NONBLOCK keeps a FIFO or device from stalling the open; it is cleared
    // again below. O_NOCTTY keeps a terminal from becoming ours.
    fd = ::open(path, mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

RomImage::RomImage(FileIo& io) : io_(io), systemIo_(&io == &FileIo::system()) {}

RomImage::~RomImage() { CloseRomImage(); }

OpenStatus RomImage::OpenRomImage(const std::string& path, OpenMode mode, WriterLockHeld held) {
  auto refused = [&path](OpenFailure::Kind kind, int error) {
    return OpenFailure{kind, Failure::Because(path, std::strerror(error), error)};
  };
  if (isOpen()) {
    return OpenFailure{OpenFailure::Kind::AlreadyOpen, Failure::Because(path, "an image is open already")};
  }
  if (path.empty() || path.find('\0') != std::string::npos) return refused(OpenFailure::Kind::AccessFailure, ENOENT);

  bool readOnly = mode == OpenMode::ReadOnly;
  int fd = OpenNoFollowUp(path.c_str(), readOnly ? O_RDONLY : O_RDWR);
  if (fd < 0 && !readOnly && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
    // Readable but not writable: open it for viewing; writes will fail.
    fd = OpenNoFollowUp(path.c_str(), O_RDONLY);
    readOnly = true;
  }
  if (fd < 0) {
    const int error = errno;
    return refused(IsAccessError(error) ? OpenFailure::Kind::AccessFailure : OpenFailure::Kind::OtherFailure, error);
  }

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return refused(OpenFailure::Kind::OtherFailure, error);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return refused(OpenFailure::Kind::AccessFailure, EISDIR);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  // The writer's lock. A file system without locks (some network ones) is
  // written without one, as it would be by any other program. Only a
  // regular file is locked: a device such as /dev/null is shared by every
  // program on the machine, and one holding it must not make it read-only
  // for the rest.
  bool lockedElsewhere = false;
  std::string holder;
  if (!readOnly && S_ISREG(st.st_mode) && held == WriterLockHeld::WhileOpen) {
    if (files::TryWriterLock(fd) == EWOULDBLOCK) {
      lockedElsewhere = true;
      holder = files::WriterLockHolder(fd);
      readOnly = true;
    }
  }

  fd_ = fd;
  readOnly_ = readOnly;
  lockedElsewhere_ = lockedElsewhere;
  lockHolder_ = holder;
  held_ = S_ISREG(st.st_mode) ? held : WriterLockHeld::WhileOpen;
  writing_ = false;
  path_ = path;
  wrote_ = false;
  readErrors_ = 0;
  lastReadError_ = 0;
  return {};
}

Status RomImage::CloseRomImage() {
  if (fd_ < 0) return {};
  // No retry on EINTR: on Linux the descriptor is gone whatever close says,
  // and a second close could close a descriptor opened meanwhile.
  const int result = io_.closeFile(fd_);
  fd_ = -1;
  readOnly_ = false;
  lockedElsewhere_ = false;
  writing_ = false;
  if (result == 0) return {};
  return Failed(errno != 0 ? errno : EIO);
}

Status RomImage::WaitForWriteLock() {
  if (fd_ < 0) return Failed(EBADF);
  if (!lockedElsewhere_) return readOnly_ ? Failed(EROFS) : Status{};
  if (const int error = files::WaitForWriterLock(fd_); error != 0) return Failed(error);
  lockedElsewhere_ = false;
  readOnly_ = false;
  return {};
}

Status RomImage::BeginWrite(int patienceMs) {
  if (fd_ < 0) return Failed(EBADF);
  if (held_ == WriterLockHeld::WhileOpen || writing_) return {};
  if (readOnly_) return Failed(EROFS);
  // A writer holds the lock for a few milliseconds: try again now and then
  // for a while before giving up.
  constexpr int kStepMs = 10;
  for (int waited = 0;; waited += kStepMs) {
    const int error = files::TryWriterLock(fd_);
    if (error == 0 || files::NoLocksThere(error)) {
      writing_ = true;
      lockedElsewhere_ = false;
      return {};
    }
    if (error != EWOULDBLOCK) return Failed(error);
    if (waited >= patienceMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
  lockedElsewhere_ = true;
  lockHolder_ = files::WriterLockHolder(fd_);
  return Failure::Because(path_, lockHolder_ + " is writing to the file", EWOULDBLOCK);
}

void RomImage::EndWrite() {
  if (!writing_) return;
  writing_ = false;
  if (fd_ >= 0) files::ReleaseWriterLock(fd_);
}

std::size_t RomImage::ReadRomBlock(RomOffset offset, std::uint8_t* out, std::size_t count) const {
  std::size_t done = 0;
  while (fd_ >= 0 && done < count) {
    const ssize_t n = io_.readAt(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ++readErrors_;
      lastReadError_ = errno != 0 ? errno : EIO;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Status RomImage::SyncRomImage() {
  if (fd_ < 0) return Failed(EBADF);
  int result;
  do {
    result = io_.syncFile(fd_);
  } while (result != 0 && errno == EINTR);
  // EINVAL: a special file that has nothing to sync; what it took is gone
  // to the device already.
  if (result == 0 || errno == EINVAL) return {};
  return Failed(errno != 0 ? errno : EIO);
}

long long RomImage::fileSize() const {
  if (fd_ < 0) return -1;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

std::uint8_t RomImage::ReadRomByte(RomOffset offset) const {
  std::uint8_t byte = 0;
  ReadRomBytes(offset, &byte, 1);
  return byte;
}

template <class Read>
void RomImage::ReadEachByte(RomOffset offset, std::uint8_t* out, std::size_t count,
                            const Read& read) const {
  for (std::size_t i = 0; i < count; ++i) {
    ssize_t n;
    do {
      n = read(fd_, out + i, static_cast<off_t>(offset + i));
    } while (n < 0 && errno == EINTR);
    if (n == 1) continue;
    if (n < 0) {
      ++readErrors_;
      lastReadError_ = errno != 0 ? errno : EIO;
    }
    // A read past the end, or one that failed, gives 0.
    out[i] = 0;
  }
}

void RomImage::ReadRomBytes(RomOffset offset, std::uint8_t* out, std::size_t count) const {
  if (fd_ < 0) {
    std::fill_n(out, count, std::uint8_t{0});
    return;
  }
  // The same single-byte reads either way. The system's own file access is
  // called straight rather than through the seam: the open makes some 28,000
  // of them, and an indirect call and an extra frame around each system call
  // cost a few per cent of it.
  if (systemIo_) {
    ReadEachByte(offset, out, count,
                 [](int fd, std::uint8_t* byte, off_t at) { return ::pread(fd, byte, 1, at); });
  } else {
    ReadEachByte(offset, out, count, [this](int fd, std::uint8_t* byte, off_t at) {
      return io_.readAt(fd, byte, 1, at);
    });
  }
}

Status RomImage::WriteRomByte(RomOffset offset, std::uint8_t value) {
  if (fd_ < 0) return Failed(EBADF);
  if (readOnly_) return Failed(EROFS);
  // Every write of an image that locks only to write is one that locked.
  if (held_ == WriterLockHeld::WhileWriting && !writing_) return Failed(ENOLCK);
  const unsigned char byte = value;
  ssize_t n;
  do {
    n = io_.writeAt(fd_, &byte, 1, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n == 1) {
    wrote_ = true;
    return {};
  }
  const int error = n < 0 ? errno : EIO;
  return Failed(error != 0 ? error : EIO);
}

Failure RomImage::Failed(int error) const {
  std::string reason;
  if (error == EROFS && lockedElsewhere_) {
    reason = lockHolder_ + " is writing to the file";
  } else if (error == EROFS && readOnly_) {
    reason = "the file is open read-only";
  } else if (error == EBADF && fd_ < 0) {
    reason = "no ROM image is open";
  } else {
    reason = std::strerror(error);
  }
  return Failure::Because(path_, std::move(reason), error);
}

}  // namespace trinket
