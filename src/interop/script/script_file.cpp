// A script file, read whole and bounded.
#include "interop/script/script_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interop/script/script_host.h"

namespace trinket::script {

namespace {

// Reads a whole file through one descriptor into a ScriptFile, which comes back either ok with the
// text or with an error in words. ReadScriptFile opens the path, checks kind and size on the open
// descriptor, then reads to the end; KindOf and Reason word the refusals.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string Reason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

ScriptFile ReadScriptFile(const std::string& path, std::size_t limit) {
  ScriptFile file;
  // open takes a C string, so a zero byte would cut the path short and name a different file.
  if (path.empty() || path.find('\0') != std::string::npos) {
    file.error = "no such file";
    return file;
  }
  int fd;
  do {
    // Without blocking: a FIFO with no writer would hold the open forever.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    file.error = Reason(errno);
    return file;
  }
  struct stat st {};
  // The descriptor is asked, not the path, so the answer is about the very file read below even if
  // the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    file.error = Reason(errno);
    ::close(fd);
    return file;
  }
  if (!S_ISREG(st.st_mode)) {
    file.error = "it is " + KindOf(st.st_mode) + ", and a script is read only from a regular file";
    ::close(fd);
    return file;
  }
  const auto tooLarge = [&] {
    file.error = "larger than a script may be (" + SizeText(limit) + ")";
    file.text.clear();
  };
  if (static_cast<unsigned long long>(st.st_size) > limit) {
    tooLarge();
    ::close(fd);
    return file;
  }
  // One byte over the size leaves room for the read that meets the end: a 10-byte file gets 11,
  // and once 10 are filled the next read returns 0 without a resize.
  file.text.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t have = 0;
  // The file may grow while it is read: never past the limit.
  while (have <= limit) {
    // Growth stops at limit + 1: with a limit of 100, 61 bytes grow to 101, and a 101st byte
    // proves the file too large.
    if (have == file.text.size()) file.text.resize(std::min(limit + 1, file.text.size() * 2 + 1));
    const ssize_t n = ::read(fd, file.text.data() + have, file.text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file.error = Reason(errno);
      file.text.clear();
      ::close(fd);
      return file;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (have > limit) {
    tooLarge();
    return file;
  }
  file.text.resize(have);
  file.ok = true;
  return file;
}

}  // namespace trinket::script
