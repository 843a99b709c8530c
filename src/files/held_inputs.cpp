// The registry of held inputs: one per process, as a command is one process.
#include "files/held_inputs.h"

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trinket::files {

namespace {

struct Entry {
  HeldInput input;
  int fd;  // -1 when the descriptor belongs to someone else (the open image)
};

struct Registry {
  std::mutex mutex;
  std::vector<Entry> entries;
};

Registry& Inputs() {
  static Registry registry;
  return registry;
}

const Entry* Find(const std::vector<Entry>& entries, dev_t device, ino_t inode) {
  for (const Entry& e : entries) {
    if (e.input.device == device && e.input.inode == inode) return &e;
  }
  return nullptr;
}

}  // namespace

bool HoldInput(int fd, const std::string& path, const std::string& role, bool owned) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  Registry& r = Inputs();
  const std::lock_guard<std::mutex> lock(r.mutex);
  if (Find(r.entries, st.st_dev, st.st_ino) != nullptr) return false;
  r.entries.push_back({HeldInput{st.st_dev, st.st_ino, path, role}, owned ? fd : -1});
  return true;
}

bool FindHeldInput(dev_t device, ino_t inode, HeldInput* found) {
  Registry& r = Inputs();
  const std::lock_guard<std::mutex> lock(r.mutex);
  const Entry* e = Find(r.entries, device, inode);
  if (e != nullptr && found != nullptr) *found = e->input;
  return e != nullptr;
}

void ReleaseInputs() {
  Registry& r = Inputs();
  const std::lock_guard<std::mutex> lock(r.mutex);
  for (const Entry& e : r.entries) {
    if (e.fd >= 0) ::close(e.fd);
  }
  r.entries.clear();
}

}  // namespace trinket::files
