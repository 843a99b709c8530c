// The writer's lock: an advisory flock on a file, taken by every program of
// ours while it writes into that file or renames a new one over it, so that
// two writers never interleave; and who holds it, in words, for a refusal.
#pragma once

#include <string>

namespace trinket::files {

// Takes the exclusive lock on the file behind `fd` without waiting: 0 when
// taken, EWOULDBLOCK when another open file holds it, another errno when the
// file system gives no locks (ENOLCK, EINVAL, ENOTSUP) or the call failed.
int TryWriterLock(int fd);
// The same, waiting until the lock is free: 0, or the errno.
int WaitForWriterLock(int fd);
// Lets a lock taken above go (a close lets it go too).
void ReleaseWriterLock(int fd);
// Whether `error`, from the calls above, says the file system has no locks:
// such a file is written without one, as any other program would write it.
bool NoLocksThere(int error);

// Who holds the lock on the file behind `fd`: "trinket-cli (process 42)",
// or "another program" when the system does not say.
std::string WriterLockHolder(int fd);

}  // namespace trinket::files
