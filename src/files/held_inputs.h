// The files a command reads, held open until it ends, so that each keeps its
// identity (the device and inode of the open descriptor): the safe writer
// refuses any output that is one of them. Every reader of files/ records
// what it reads here unless told not to.
#pragma once

#include <string>
#include <sys/types.h>

namespace trinket::files {

struct HeldInput {
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;  // as given, for messages
  std::string role;  // "the image", "a map of the tree"
};

// Records the open input `fd` as `path` in `role`. With `owned` the
// registry keeps the descriptor and closes it on ReleaseInputs; false when
// the file is held already (an owner keeps its descriptor then).
bool HoldInput(int fd, const std::string& path, const std::string& role, bool owned);

// The held input that is the file `device`/`inode`, copied; false when none.
bool FindHeldInput(dev_t device, ino_t inode, HeldInput* found = nullptr);

// Closes and forgets every input held so far: for a program that runs one
// command after another in one process.
void ReleaseInputs();

}  // namespace trinket::files
