// make_sample_image OUTPUT: writes the sample image, a game image of our own
// making, to OUTPUT. The file is written whole into a new file beside it and
// renamed over OUTPUT, so a failure leaves what was there, and a link at
// OUTPUT is replaced, never written through.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "sample_image.h"

namespace {

// Reduces the command line to one path, builds the whole image in memory, then creates, writes,
// syncs, closes and renames a temporary file in that order. Once the temporary exists, each
// failure path removes it before returning. The path goes to standard output only after the
// rename, so a caller can take it as the sign of success.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: make_sample_image OUTPUT\n"
    "\n"
    "Writes the sample image (73744 bytes: numbered tiles, simple figures and\n"
    "64 generated levels, of the project's own making) to OUTPUT, replacing a\n"
    "file that is there, and prints OUTPUT.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help\n";

int UsageError(const std::string& text) {
  std::cerr << "make_sample_image: " << text << "\nRun 'make_sample_image --help' for usage.\n";
  return kExitUsage;
}

int Failure(const std::string& path, const char* what, int error) {
  std::cerr << "make_sample_image: " << path << ": " << what << ": " << std::strerror(error) << "\n";
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  bool endOfOptions = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!endOfOptions && (arg == "-h" || arg == "--help")) {
      std::cout << kUsage;
      return 0;
    }
    // After "--" a name may begin with a dash: "-- -x" writes a file called -x. A lone "-" is a
    // file name too.
    if (!endOfOptions && arg == "--") {
      endOfOptions = true;
    } else if (!endOfOptions && arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option '" + arg + "'");
    } else if (!path.empty()) {
      return UsageError("unexpected argument '" + arg + "': give one output file");
    } else {
      path = arg;
    }
  }
  if (path.empty()) return UsageError("give the file to write");

  struct stat st {};
  // A failed stat passes, since OUTPUT need not exist yet. Links are followed, so one that leads
  // to a directory or device is refused.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    std::cerr << "make_sample_image: " << path << ": not a regular file\n";
    return kExitFailure;
  }
  const std::vector<std::uint8_t> image = trinket::sample::MakeSampleImage();
  // Being in OUTPUT's own directory keeps the rename within one file system; the process id keeps
  // concurrent runs apart.
  const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
  // O_EXCL refuses an existing name, so the unlinks below remove only what this run created.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Failure(temporary, "cannot create", errno);
  std::size_t written = 0;
  while (written < image.size()) {
    // A write may be short: if 70000 of 73744 bytes are taken, the next round asks for 3744.
    const ssize_t n = ::write(fd, image.data() + written, image.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before close and unlink can change errno; a return of zero sets none, hence EIO.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temporary.c_str());
      return Failure(path, "writing failed", error);
    }
    written += static_cast<std::size_t>(n);
  }
  // Syncing before the rename keeps a crash from leaving OUTPUT naming data that never reached the
  // disk.
  const int synced = ::fsync(fd) == 0 ? 0 : errno;
  // Runs even when the sync failed, so the descriptor is released; the sync's error is reported
  // first.
  const int closed = ::close(fd) == 0 ? 0 : errno;
  if (synced != 0 || closed != 0) {
    ::unlink(temporary.c_str());
    return Failure(path, "writing failed", synced != 0 ? synced : closed);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return Failure(path, "cannot replace", error);
  }
  std::cout << path << "\n";
  return 0;
}
