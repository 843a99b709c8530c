// Preloaded into trinket-cli by the import's tests: every pwrite from the
// one numbered TRINKET_FAIL_PWRITE_FROM on fails as on a full disk, so that
// a failing save can be seen from outside the program.
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);

long failFrom() {
  static const long from = [] {
    const char* text = std::getenv("TRINKET_FAIL_PWRITE_FROM");
    return text != nullptr ? std::strtol(text, nullptr, 10) : 0L;
  }();
  return from;
}

long calls = 0;

ssize_t Forward(PwriteFn next, int fd, const void* buffer, size_t count, off_t offset) {
  ++calls;
  if (failFrom() > 0 && calls >= failFrom()) {
    errno = ENOSPC;
    return -1;
  }
  return next(fd, buffer, count, offset);
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  static const auto next = reinterpret_cast<PwriteFn>(::dlsym(RTLD_NEXT, "pwrite"));
  return Forward(next, fd, buffer, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  static const auto next = reinterpret_cast<PwriteFn>(::dlsym(RTLD_NEXT, "pwrite64"));
  return Forward(next, fd, buffer, count, offset);
}
