// Paths inside a tree, and reads that follow no link out of it.
#include "files/tree_bounds.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "files/descriptor.h"
#include "files/file_reader.h"
#include "files/held_inputs.h"

namespace trinket::files {

namespace {

// Tells whether a path lies inside a tree and reads files with that bound applied. LexicalPath and
// PathBelow work on text alone, while ReadTreeFile opens the file and compares where the
// descriptor points with the root's resolved folder. That second comparison is made only for paths
// below the root as text; others are read without it.
std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return buffer.data();
}

// Where the file behind `fd` is, as the system names it.
std::string PathOfDescriptor(int fd) {
  std::vector<char> buffer(PATH_MAX + 1);
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  if (n < 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string result = real;
  std::free(real);
  return result;
}

// Strictly below: the root itself does not count. The slash test keeps /a/tree2/x from passing as
// part of /a/tree, and the root "/" is handled apart because it already ends in that slash.
bool Below(const std::string& root, const std::string& path) {
  if (root == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

}  // namespace

std::string LexicalPath(const std::string& path) {
  const std::string whole = path.starts_with('/') ? path : CurrentFolder() + "/" + path;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= whole.size()) {
    std::size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    const std::string part = whole.substr(start, end - start);
    if (part == "..") {
      // At the top, ".." has nothing to take away and is dropped: /../a/./b//../c folds to /a/c.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string folded;
  for (const std::string& part : parts) folded += "/" + part;
  return folded.empty() ? "/" : folded;
}

std::optional<std::string> PathBelow(const std::string& root, const std::string& path) {
  const std::string top = LexicalPath(root);
  const std::string full = LexicalPath(path);
  if (!Below(top, full)) return std::nullopt;
  return full.substr(top == "/" ? 1 : top.size() + 1);
}

Result<TreeFile> ReadTreeFile(const std::string& root, const std::string& path, std::size_t limit,
                              const std::string& role) {
  int fd;
  do {
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return Failure::Because(path, "no such file or directory", error);
    return Failure::Because(path, ErrorText(error), error);
  }
  Descriptor file(fd);
  TreeFile read;
  const std::optional<std::string> below = PathBelow(root, path);
  if (below) {
    // The file as opened, every link followed, against the tree's folder
    // with its own links followed: a tree may be reached through a link.
    const std::string top = RealPath(root);
    // Asking the open descriptor, not the path again, ties the answer to the very file read below,
    // even if a link is changed meanwhile.
    const std::string real = PathOfDescriptor(file.get());
    if (!top.empty() && !real.empty()) {
      if (!Below(top, real)) {
        return Failure::Because(path, "a link leads out of the tree, to " + real +
                                          "; a tree's links are followed only to its own files",
                                ELOOP);
      }
      // With the root resolved to /r and the path below it a/b, a file found at /r/a/b was reached
      // without a link inside the tree; another place under /r is recorded.
      if (real != (top == "/" ? "" : top) + "/" + *below) read.linkedTo = real;
    }
  }
  Result<std::string> bytes = ReadDescriptor(file.get(), path, limit);
  if (!bytes) return bytes.error();
  if (HoldInput(file.get(), path, role, true)) file.release();
  read.bytes = std::move(bytes).value();
  return read;
}

}  // namespace trinket::files
