// The safe writer: new files beside their names, synced, then renamed.
#include "files/safe_writer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "files/descriptor.h"
#include "files/held_inputs.h"
#include "files/writer_lock.h"

namespace trinket::files {

namespace {

Failure Refusal(std::string message) { return Failure::Because({}, std::move(message)); }

Failure SystemFailure(const std::string& path, int error) { return Failure::Because(path, ErrorText(error), error); }

// What a file that is not a regular one is, for a refusal.
std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

Failure SameAsInput(const std::string& path, const HeldInput& input) {
  return Refusal("refusing to write " + path + ": it is the same file as " + input.role + " " + input.path);
}

// One output on its way: its folder, open, and its name in it.
struct PlannedOutput {
  const Output* file = nullptr;
  bool toStdout = false;
  std::string folder;  // as given, for messages ("." when the path has none)
  std::string name;    // the last part of the path
  Descriptor dir;
  bool replaces = false;
  mode_t oldMode = 0;
  dev_t oldDevice = 0;
  ino_t oldInode = 0;
  Descriptor lock;        // the replaced file, open, its writer's lock taken
  std::string temporary;  // the new file's name while it is written
  Descriptor temp;
  int pendingSlot = -1;  // where an interrupting signal finds it
};

// The folder part and the name part of a path, split as text: the folder is
// then resolved by the system alone, never folded by us.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string FolderText(const std::string& folder) { return folder.ends_with('/') ? folder : folder + '/'; }

bool Held(dev_t device, ino_t inode, HeldInput& input) { return FindHeldInput(device, inode, &input); }

// Checks what is at the output's name now. Called before anything is written
// and again just before the rename.
Status CheckName(PlannedOutput& out, bool force) {
  const std::string& path = out.file->path;
  struct stat st {};
  if (::fstatat(out.dir.get(), out.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      out.replaces = false;
      return {};
    }
    return SystemFailure(path, errno);
  }
  HeldInput input;
  if (Held(st.st_dev, st.st_ino, input)) return SameAsInput(path, input);
  if (S_ISLNK(st.st_mode)) {
    // Where it leads is looked at for the message only: it is never followed.
    struct stat target {};
    if (::fstatat(out.dir.get(), out.name.c_str(), &target, 0) == 0 && Held(target.st_dev, target.st_ino, input)) {
      return SameAsInput(path, input);
    }
  }
  if (!S_ISREG(st.st_mode)) {
    return Refusal("refusing to replace " + path + ": it is " + KindOf(st.st_mode) +
                   ", and only a regular file is ever replaced");
  }
  if (out.file->kind == OutputKind::UserFile && !force) return Refusal(path + " exists: give --force to replace it");
  out.replaces = true;
  out.oldMode = st.st_mode & 0777;
  out.oldDevice = st.st_dev;
  out.oldInode = st.st_ino;
  return {};
}

int OpenDirectoryAt(int dir, const std::string& name, int flags) {
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Failure FolderFailure(const std::string& path, const std::string& folder, int error) {
  if (error == ENOENT) return Failure::Because(path, "folder " + FolderText(folder) + " does not exist", error);
  if (error == ENOTDIR) return Failure::Because(path, folder + " is not a folder", error);
  return Failure::Because(path, "folder " + FolderText(folder) + " cannot be opened: " + ErrorText(error), error);
}

// The output's folder, opened once; `shown` names it in messages.
Result<int> OpenFolder(const std::string& path, const std::string& folder, const std::string& shown) {
  const int fd = OpenDirectoryAt(AT_FDCWD, folder, 0);
  if (fd < 0) return FolderFailure(path, shown, errno);
  return fd;
}

// The part of the folder `folder` below the tree's folder `tree`, as the
// folder is written ("levels", "" for the tree's folder itself); none when
// the folder is not written as one of the tree's.
std::optional<std::string> WrittenBelow(const std::string& folder, const std::string& tree) {
  std::string top = tree;
  while (top.size() > 1 && top.ends_with('/')) top.pop_back();
  if (folder == top) return std::string();
  if (top == "." && !folder.starts_with('/')) return folder;
  const std::string prefix = top == "/" ? top : top + "/";
  if (!folder.starts_with(prefix)) return std::nullopt;
  return folder.substr(prefix.size());
}

// The folder of a tree's file, reached from the tree's own folder (which
// may itself be reached through a link) one folder at a time as the path
// names them, none of them followed if it is a link.
Result<int> OpenFolderInTree(const std::string& path, const std::string& folder, const std::string& tree) {
  const std::optional<std::string> below = WrittenBelow(folder, tree);
  if (!below) return OpenFolder(path, folder, folder);  // not the tree's: it stands alone
  const Result<int> top = OpenFolder(path, tree, tree);
  if (!top) return top;
  Descriptor dir(top.value());
  std::string shown = tree;
  while (shown.size() > 1 && shown.ends_with('/')) shown.pop_back();
  std::size_t start = 0;
  while (start < below->size()) {
    std::size_t end = below->find('/', start);
    if (end == std::string::npos) end = below->size();
    const std::string part = below->substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    shown += "/" + part;
    if (part == "..") {
      return Refusal("refusing to write " + path + ": it goes up out of a folder of the tree it belongs to");
    }
    const int next = OpenDirectoryAt(dir.get(), part, O_NOFOLLOW);
    if (next < 0) {
      const int error = errno;
      struct stat st {};
      if (::fstatat(dir.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return Refusal("refusing to write " + path + ": " + shown +
                       " is a symbolic link inside the tree being written, and nothing is written through a link");
      }
      return FolderFailure(path, shown, error);
    }
    dir = Descriptor(next);
  }
  return dir.release();
}

Status Plan(const Output& file, bool force, PlannedOutput& out) {
  out.file = &file;
  const std::string& path = file.path;
  if (IsStandardOutput(path)) {
    out.toStdout = true;
    struct stat st {};
    HeldInput input;
    if (::fstat(STDOUT_FILENO, &st) == 0 && Held(st.st_dev, st.st_ino, input)) return SameAsInput(path, input);
    return {};
  }
  if (path.empty()) return Refusal("an output file name is empty");
  if (path.find('\0') != std::string::npos) return Refusal(path + ": a file name holds no NUL character");
  std::string folder;
  SplitPath(path, folder, out.name);
  out.folder = folder;
  if (out.name.empty() || out.name == "." || out.name == "..") {
    return Refusal("refusing to write " + path + ": it names a folder, not a file");
  }
  const Result<int> fd = file.tree.empty() ? OpenFolder(path, folder, folder) : OpenFolderInTree(path, folder, file.tree);
  if (!fd) return fd.error();
  out.dir = Descriptor(fd.value());
  return CheckName(out, force);
}

bool SameFolder(const PlannedOutput& a, const PlannedOutput& b) {
  struct stat sa {}, sb {};
  return ::fstat(a.dir.get(), &sa) == 0 && ::fstat(b.dir.get(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

Status PlanAll(const std::vector<Output>& outputs, bool force, std::vector<PlannedOutput>& planned) {
  planned = std::vector<PlannedOutput>(outputs.size());
  int toStdout = 0;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (Status s = Plan(outputs[i], force, planned[i]); !s) return s;
    toStdout += planned[i].toStdout;
    for (std::size_t j = 0; j < i; ++j) {
      if (planned[i].toStdout || planned[j].toStdout) continue;
      if (planned[i].name == planned[j].name && SameFolder(planned[i], planned[j])) {
        return Refusal(outputs[j].path + " and " + outputs[i].path +
                       " are the same file: a command writes each file once");
      }
    }
  }
  if (toStdout > 1 || (toStdout == 1 && outputs.size() > 1)) {
    return Refusal("only a single output can go to standard output");
  }
  return {};
}

// --- the writer's locks on the replaced files -------------------------------

int OpenToLock(const PlannedOutput& out) {
  // A lock needs an open file, not its contents: read-only, else
  // write-only (never truncated) for a file that cannot be read.
  for (const int access : {O_RDONLY, O_WRONLY}) {
    int fd;
    do {
      fd = ::openat(out.dir.get(), out.name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || (errno != EACCES && errno != EPERM)) return fd;
  }
  return -1;
}

// Takes the lock on every file the batch replaces, in the order of their
// device and inode, which every writer follows, so that two batches never
// wait for each other. A name replaced meanwhile is looked at again.
Status LockReplaced(std::vector<PlannedOutput>& planned, const WriteOptions& options) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::vector<PlannedOutput*> targets;
    bool moved = false;
    for (PlannedOutput& out : planned) {
      out.lock = Descriptor();
      if (out.toStdout || !out.replaces) continue;
      Descriptor fd(OpenToLock(out));
      struct stat st {};
      if (!fd.valid()) {
        if (errno == ENOENT || errno == ELOOP) {
          moved = true;
          break;
        }
        continue;  // a file no one can open is written by no one: nothing to wait for
      }
      if (::fstat(fd.get(), &st) != 0 || st.st_dev != out.oldDevice || st.st_ino != out.oldInode) {
        moved = true;
        break;
      }
      out.lock = std::move(fd);
      targets.push_back(&out);
    }
    std::sort(targets.begin(), targets.end(), [](const PlannedOutput* a, const PlannedOutput* b) {
      return std::pair(a->oldDevice, a->oldInode) < std::pair(b->oldDevice, b->oldInode);
    });
    for (std::size_t i = 0; i < targets.size() && !moved; ++i) {
      PlannedOutput& out = *targets[i];
      if (i > 0 && targets[i - 1]->oldDevice == out.oldDevice && targets[i - 1]->oldInode == out.oldInode) {
        out.lock = Descriptor();  // one file under two names: locked once
        continue;
      }
      int error = TryWriterLock(out.lock.get());
      if (error == EWOULDBLOCK) {
        const std::string holder = WriterLockHolder(out.lock.get());
        if (!options.wait) {
          return Failure::Because(out.file->path, holder + " is writing to it; nothing was written" +
                                                      (options.waitOffered ? " (give --wait to wait until it is done)"
                                                                           : ""));
        }
        if (options.onWait) options.onWait(out.file->path, holder);
        error = WaitForWriterLock(out.lock.get());
        if (error != 0) {
          return Failure::Because(out.file->path, "waiting for " + holder + " failed: " + ErrorText(error), error);
        }
      } else if (error != 0 && !NoLocksThere(error)) {
        return Failure::Because(out.file->path, "its writer's lock cannot be taken: " + ErrorText(error), error);
      }
    }
    // The names must still be the files locked: a writer that held one may
    // have renamed its own new file over it.
    for (PlannedOutput* out : targets) {
      struct stat st {};
      if (moved) break;
      if (::fstatat(out->dir.get(), out->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          st.st_dev != out->oldDevice || st.st_ino != out->oldInode) {
        moved = true;
      }
    }
    if (!moved) return {};
    for (PlannedOutput& out : planned) {
      out.lock = Descriptor();
      if (out.toStdout) continue;
      if (Status s = CheckName(out, options.force); !s) return s;
    }
  }
  for (const PlannedOutput& out : planned) {
    if (out.replaces) return Failure::Because(out.file->path, "another program keeps replacing it; nothing was written");
  }
  return {};
}

// --- new files and their clean-up on a signal -------------------------------

bool WriteAll(int fd, std::string_view bytes, int& error) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A short write is retried: the next attempt reports why it was short.
      error = n < 0 ? errno : EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// The new files being written, so that a command interrupted (Ctrl-C, a
// kill, a closed terminal) removes them before it ends: a signal handler may
// only read plain memory set up beforehand.
struct PendingTemporary {
  volatile std::sig_atomic_t used = 0;
  int dir = -1;
  char name[256] = {};
};
PendingTemporary pending[256];

extern "C" void RemovePendingAndDie(int signal) {
  for (PendingTemporary& p : pending) {
    if (p.used) ::unlinkat(p.dir, p.name, 0);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Installs the handler, once, and holds the interrupting signals back for
// as long as it lives: a new file and its entry in `pending` come into being
// together, as far as a signal can tell.
class InterruptionsHeld {
 public:
  InterruptionsHeld() {
    static bool installed = false;
    if (!installed) {
      installed = true;
      for (int signal : kInterruptions) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;  // nohup
        action = {};
        action.sa_handler = RemovePendingAndDie;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
      }
    }
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kInterruptions) sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~InterruptionsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

 private:
  sigset_t before_;
};

int Remember(int dir, const std::string& name) {
  if (name.size() >= sizeof pending[0].name) return -1;
  for (int i = 0; i < static_cast<int>(std::size(pending)); ++i) {
    if (pending[i].used) continue;
    pending[i].dir = dir;
    std::memcpy(pending[i].name, name.c_str(), name.size() + 1);
    pending[i].used = 1;
    return i;
  }
  return -1;
}

void Forget(int& slot) {
  if (slot >= 0) pending[slot].used = 0;
  slot = -1;
}

void RemoveTemporary(PlannedOutput& out) {
  if (out.temporary.empty()) return;
  out.temp = Descriptor();
  ::unlinkat(out.dir.get(), out.temporary.c_str(), 0);
  Forget(out.pendingSlot);
  out.temporary.clear();
}

// Makes and fills the new file beside the name; it is synced later, with
// the batch's other files.
Status WriteTemporary(PlannedOutput& out) {
  const std::string& path = out.file->path;
  std::random_device random;
  int fd = -1;
  int openError = 0;
  {
    InterruptionsHeld held;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      out.temporary = "." + out.name.substr(0, 100) + ".trinket-" + std::to_string(random());
      fd = ::openat(out.dir.get(), out.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    out.file->mode);
      if (fd < 0 && errno != EEXIST && errno != EINTR) break;
    }
    if (fd >= 0) {
      out.temp = Descriptor(fd);
      out.pendingSlot = Remember(out.dir.get(), out.temporary);
    } else {
      openError = errno;
    }
  }
  if (fd < 0) {
    const int error = openError;
    out.temporary.clear();
    if (error == EACCES || error == EPERM || error == EROFS) {
      return Failure::Because(path, ErrorText(error) + ": folder " + FolderText(out.folder) + " cannot be written",
                              error);
    }
    return SystemFailure(path, error);
  }
  // A replaced file keeps its permissions.
  if (out.replaces) ::fchmod(fd, out.oldMode);
  int error = 0;
  if (!WriteAll(fd, out.file->bytes, error)) return SystemFailure(path, error);
  // Start the write-back now, so that the syncs of the batch overlap.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return {};
}

// Syncs the new file, checks it and closes it, each step with its own error,
// all before its name is changed.
Status FinishTemporary(PlannedOutput& out) {
  const std::string& path = out.file->path;
  if (::fsync(out.temp.get()) != 0 && errno != EINVAL) return SystemFailure(path, errno);
  struct stat st {};
  if (::fstat(out.temp.get(), &st) == 0 && FindHeldInput(st.st_dev, st.st_ino)) {
    return SystemFailure(path, EEXIST);  // a new file is never an input; the system would have to be lying
  }
  if (const int error = out.temp.close(); error != 0) return SystemFailure(path, error);
  return {};
}

Status RenameIntoPlace(PlannedOutput& out, bool force) {
  const std::string& path = out.file->path;
  if (Status s = CheckName(out, force); !s) return s;
  int result;
  if (!out.replaces) {
    // Nothing may have appeared at the name since: a link put there now is
    // not replaced either.
    result = ::renameat2(out.dir.get(), out.temporary.c_str(), out.dir.get(), out.name.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      result = ::renameat(out.dir.get(), out.temporary.c_str(), out.dir.get(), out.name.c_str());
    }
  } else {
    result = ::renameat(out.dir.get(), out.temporary.c_str(), out.dir.get(), out.name.c_str());
  }
  if (result != 0) {
    const int error = errno;
    if (error == EEXIST) return Refusal("refusing to write " + path + ": a file appeared there meanwhile");
    return SystemFailure(path, error);
  }
  Forget(out.pendingSlot);
  out.temporary.clear();
  return {};
}

// Each folder the batch renamed into, synced once: the renames on the disk.
Status SyncFolders(std::vector<PlannedOutput>& planned) {
  std::vector<std::pair<dev_t, ino_t>> synced;
  for (PlannedOutput& out : planned) {
    if (out.toStdout) continue;
    struct stat st {};
    if (::fstat(out.dir.get(), &st) == 0) {
      const std::pair id(st.st_dev, st.st_ino);
      if (std::find(synced.begin(), synced.end(), id) != synced.end()) continue;
      synced.push_back(id);
    }
    if (::fsync(out.dir.get()) != 0 && errno != EINVAL) {
      const int error = errno;
      return Failure::Because(out.file->path,
                              "written, but the system did not confirm that folder " + FolderText(out.folder) +
                                  " holds its new name on the disk: " + ErrorText(error),
                              error);
    }
  }
  return {};
}

Status WriteBatch(std::vector<PlannedOutput>& planned, const WriteOptions& options) {
  if (Status s = LockReplaced(planned, options); !s) return s;
  for (PlannedOutput& out : planned) {
    if (out.toStdout) continue;
    if (Status s = WriteTemporary(out); !s) return s;
  }
  for (PlannedOutput& out : planned) {
    if (out.toStdout) continue;
    if (Status s = FinishTemporary(out); !s) return s;
  }
  for (PlannedOutput& out : planned) {
    if (out.toStdout) {
      std::fflush(stdout);
      int error = 0;
      if (!WriteAll(STDOUT_FILENO, out.file->bytes, error)) {
        return Refusal("writing to standard output failed: " + ErrorText(error));
      }
      continue;
    }
    if (Status s = RenameIntoPlace(out, options.force); !s) return s;
  }
  return SyncFolders(planned);
}

}  // namespace

bool IsStandardOutput(std::string_view path) { return path == "-" || path == "/dev/stdout"; }

Status CheckOutputs(const std::vector<Output>& outputs, bool force) {
  std::vector<PlannedOutput> planned;
  return PlanAll(outputs, force, planned);
}

Status WriteOutputs(const std::vector<Output>& outputs, const WriteOptions& options) {
  std::vector<PlannedOutput> planned;
  if (Status s = PlanAll(outputs, options.force, planned); !s) return s;
  Status written = WriteBatch(planned, options);
  for (PlannedOutput& out : planned) RemoveTemporary(out);
  return written;
}

Status MakeFolder(const std::string& path, bool parents) {
  for (std::size_t end = parents ? 1 : path.size(); end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '/') continue;
    const std::string part = path.substr(0, end);
    if (::mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) continue;
    return Failure::Because(path, "the folder cannot be made: " + ErrorText(errno), errno);
  }
  struct stat st {};
  if (parents && (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    return Failure::Because(path, "not a folder", ENOTDIR);
  }
  return {};
}

void InstallInterruptionCleanup() { const InterruptionsHeld held; }

}  // namespace trinket::files
