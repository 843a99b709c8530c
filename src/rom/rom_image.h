// The one open game image. Every access is a single byte at an absolute offset
// and goes straight to the file: no copy of the image is kept in memory and
// nothing is buffered in user space. A write that succeeded is in the
// file; after a successful sync it is on the disk. A writer holds an
// advisory lock (flock) on the file, so that two writers never interleave
// their bytes: the tool's commands for as long as the image is open, the
// editor only around each write and its sync.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "files/result.h"
#include "rom/rom_layout.h"

namespace trinket {

// The system calls behind the image, replaceable so that tests can make a
// chosen read, write, sync or close fail.
class FileIo {
 public:
  virtual ~FileIo() = default;
  virtual ssize_t readAt(int fd, void* buffer, std::size_t count, off_t offset);
  virtual ssize_t writeAt(int fd, const void* buffer, std::size_t count, off_t offset);
  // fdatasync: 0, or -1 with errno.
  virtual int syncFile(int fd);
  // close: 0, or -1 with errno (the descriptor is released either way).
  virtual int closeFile(int fd);

  static FileIo& system();
};

enum class OpenMode {
  ReadWrite,  // for editing; a file that cannot be written opens read-only
  ReadOnly,   // for looking only: every write fails
};

// When an image opened for writing holds the file's writer lock.
enum class WriterLockHeld {
  WhileOpen,     // from the open to the close: other writers are refused
  WhileWriting,  // only between BeginWrite and EndWrite
};

// Why an open gave no image: which kind of failure, and the failure itself
// (the path as given, the reason in words, errno; errno is 0 when an image
// was open already).
struct OpenFailure {
  enum class Kind {
    AlreadyOpen,    // an image is open already; it stays open and untouched
    AccessFailure,  // empty path, no such file, permission denied, a directory, ...
    OtherFailure,   // anything else (out of descriptors, an I/O error, ...)
  };
  Kind kind = Kind::OtherFailure;
  Failure failure;
};
using OpenStatus = Result<void, OpenFailure>;

class RomImage {
 public:
  explicit RomImage(FileIo& io = FileIo::system());
  ~RomImage();
  RomImage(const RomImage&) = delete;
  RomImage& operator=(const RomImage&) = delete;

  // Opens an existing file for reading and writing without changing it. A file
  // that can be read but not written opens read-only: it can be viewed, and
  // every write then fails. Nothing is ever created. For writing, the file's
  // exclusive lock is taken; when another program holds it the image opens
  // read-only too (lockedElsewhere() tells), until WaitForWriteLock. With
  // WriterLockHeld::WhileWriting no lock is taken here: every write must
  // then lie between a BeginWrite and its EndWrite.
  OpenStatus OpenRomImage(const std::string& path, OpenMode mode = OpenMode::ReadWrite,
                          WriterLockHeld held = WriterLockHeld::WhileOpen);
  // Closes the image; does nothing (and succeeds) when none is open. Fails
  // when the system reported an error on closing: on a network or FUSE file
  // system that is where a failed write-back shows, so bytes written since
  // the open may not be on the disk. The image is closed either way.
  Status CloseRomImage();

  // The byte at `offset`; 0 past the end of the file, on a read error, or when
  // no image is open. A read error (unlike a read past the end) is counted.
  std::uint8_t ReadRomByte(RomOffset offset) const;
  // `count` bytes from `offset` on into `out`: one single-byte read for
  // each, in increasing order of offset, exactly as that many ReadRomByte
  // calls would make them.
  void ReadRomBytes(RomOffset offset, std::uint8_t* out, std::size_t count) const;
  // Writes one byte; succeeds only when the byte reached the file.
  Status WriteRomByte(RomOffset offset, std::uint8_t value);
  // Asks the system to put every byte written so far on the disk and waits
  // for it. Succeeds when it did, or when the file is one that cannot be
  // synced (a device that takes writes directly). Fails when no image is open
  // or the system reports an error: the bytes may or may not be on the disk.
  Status SyncRomImage();

  // Whether the image opened read-only because another program holds the
  // file's lock, and who that is in words ("trinket-cli, process 42", or
  // "another program" when the system does not say).
  bool lockedElsewhere() const { return lockedElsewhere_; }
  const std::string& lockHolder() const { return lockHolder_; }
  // Waits until the lock is free, takes it and makes the image writable.
  // Succeeds at once when the image holds its lock already; fails when it is
  // not open for writing or the wait failed.
  Status WaitForWriteLock();

  // For an image that locks only while writing: takes the writer lock for
  // one write, waiting up to `patience` while another program holds it.
  // Succeeds when taken (at once, and nothing to do, for an image that holds
  // it since the open or a file that cannot be locked). Fails with
  // EWOULDBLOCK when the other program still held it at the end
  // (lockHolder() then names it, and the reason says so); with another
  // errno when the image is not open for writing or the call failed.
  Status BeginWrite(int patienceMs);
  // Lets the lock taken by BeginWrite go, once the write is synced.
  void EndWrite();
  bool locksOnlyToWrite() const { return isOpen() && held_ == WriterLockHeld::WhileWriting; }

  // For tools that compare whole images (never the editor, whose every read
  // is one byte): up to `count` bytes from `offset` on, with as few reads as
  // the system allows. Returns how many were read before the end of the file;
  // a read error is counted as ReadRomByte counts it and ends the block.
  std::size_t ReadRomBlock(RomOffset offset, std::uint8_t* out, std::size_t count) const;

  // The open descriptor, for fstat; -1 when no image is open.
  int descriptor() const { return fd_; }

  // Read errors since the image was opened (reads past the end are no
  // errors), and errno of the last one.
  std::size_t readErrors() const { return readErrors_; }
  int lastReadError() const { return lastReadError_; }
  // Whether a write reached the file since the image was opened; kept after
  // closing until the next open.
  bool wroteSinceOpen() const { return wrote_; }

  bool isOpen() const { return fd_ >= 0; }
  bool isReadOnly() const { return isOpen() && readOnly_; }
  // The size of the open file in bytes, as it is now; -1 when none is open or
  // the size cannot be learnt.
  long long fileSize() const;
  const std::string& path() const { return path_; }

 private:
  template <class Read>
  void ReadEachByte(RomOffset offset, std::uint8_t* out, std::size_t count, const Read& read) const;
  // The failure of an open, write, sync or close with errno `error`, its
  // reason in words for messages to the user.
  Failure Failed(int error) const;

  FileIo& io_;
  bool systemIo_;  // io_ is FileIo::system(), whose reads are pread itself
  int fd_ = -1;
  bool readOnly_ = false;
  bool lockedElsewhere_ = false;
  WriterLockHeld held_ = WriterLockHeld::WhileOpen;
  bool writing_ = false;  // between BeginWrite and EndWrite, with the lock
  std::string lockHolder_;
  bool wrote_ = false;
  mutable std::size_t readErrors_ = 0;
  mutable int lastReadError_ = 0;
  std::string path_;
};

}  // namespace trinket
