// The writer's lock, and its holder read from /proc/locks.
#include "files/writer_lock.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace trinket::files {

namespace {

int Flock(int fd, int operation) {
  int locked;
  do {
    locked = ::flock(fd, operation);
  } while (locked != 0 && errno == EINTR);
  return locked == 0 ? 0 : errno;
}

}  // namespace

int TryWriterLock(int fd) { return Flock(fd, LOCK_EX | LOCK_NB); }

int WaitForWriterLock(int fd) { return Flock(fd, LOCK_EX); }

void ReleaseWriterLock(int fd) { Flock(fd, LOCK_UN); }

bool NoLocksThere(int error) { return error == ENOLCK || error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP; }

// Linux lists every lock in /proc/locks with the holder's process id and the
// file's device and inode; the process's name is in /proc/PID/comm.
std::string WriterLockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "another program";
  std::ostringstream wanted;
  wanted << std::hex;
  wanted.fill('0');
  wanted.width(2);
  wanted << major(st.st_dev) << ':';
  wanted.width(2);
  wanted << minor(st.st_dev) << ':' << std::dec << st.st_ino;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, file;
    fields >> number >> kind;
    if (kind == "->") continue;  // a process waiting for the lock, not holding it
    fields >> advisory >> access >> pid >> file;
    if (kind != "FLOCK" || file != wanted.str()) continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.empty()) return "another program (process " + pid + ")";
    return name + " (process " + pid + ")";
  }
  return "another program";
}

}  // namespace trinket::files
