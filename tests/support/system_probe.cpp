// Preloaded into d88cut by the tests, to see and steer what it asks of the
// system at the moments that matter for replacing files. Each behaviour is
// chosen by an environment variable of the run:
//   D88CUT_PROBE_LOG=PATH         appends "sync NAME MODE", "sync-directory"
//                                 and "rename FROM TO" lines to PATH
//   D88CUT_PROBE_FAIL_SYNC=NAME   syncing the temporary of NAME fails (EIO)
//   D88CUT_PROBE_ZERO_RANDOM=K    the first K random bytes drawn are zero
//   D88CUT_PROBE_SIGNAL=SIG@NAME  raises SIG as a temporary is renamed to NAME
//   D88CUT_PROBE_SIGNAL_AGAIN=1   and raises it once more at the next unlink,
//                                 as a second signal arriving just then
//   D88CUT_PROBE_FAIL_READ_AT=N   a read of a file from offset N on, by
//                                 position or through a stream, fails with
//                                 EIO, as a failing disk's would
//   D88CUT_PROBE_FAIL_ALLOC_OVER=N  an allocation of more than N bytes
//                                 fails, as when memory runs out
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Call>
Call next(const char* name) {
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

void log(const std::string& line) {
  const char* path = setting("D88CUT_PROBE_LOG");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

std::string nameOf(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return "?";
  const std::string path(target, length);
  return path.substr(path.rfind('/') + 1);
}

bool isTemporaryOf(const std::string& file, const char* output) {
  return file.rfind(std::string(".") + output + ".d88cut-", 0) == 0;
}

int pendingSignal = 0;
std::FILE* failedStream = nullptr;

}  // namespace

extern "C" int fsync(int fd) {
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    log("sync-directory");
  } else {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", status.st_mode & 0777);
    log("sync " + nameOf(fd) + " " + mode);
    const char* failing = setting("D88CUT_PROBE_FAIL_SYNC");
    if (failing != nullptr && isTemporaryOf(nameOf(fd), failing)) {
      errno = EIO;
      return -1;
    }
  }
  return next<int (*)(int)>("fsync")(fd);
}

extern "C" int rename(const char* from, const char* to) {
  log(std::string("rename ") + from + " " + to);
  if (const char* raising = setting("D88CUT_PROBE_SIGNAL")) {
    const char* at = std::strchr(raising, '@');
    if (at != nullptr && std::strcmp(at + 1, to) == 0) {
      const int signal = std::atoi(raising);
      if (setting("D88CUT_PROBE_SIGNAL_AGAIN") != nullptr)
        pendingSignal = signal;
      std::raise(signal);
    }
  }
  return next<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int unlink(const char* path) {
  if (pendingSignal != 0) {
    const int signal = pendingSignal;
    pendingSignal = 0;
    std::raise(signal);
  }
  return next<int (*)(const char*)>("unlink")(path);
}

extern "C" int getentropy(void* buffer, size_t length) {
  static long zeroBytes = -1;
  if (zeroBytes < 0) {
    const char* count = setting("D88CUT_PROBE_ZERO_RANDOM");
    zeroBytes = count != nullptr ? std::atol(count) : 0;
  }
  const int drawn = next<int (*)(void*, size_t)>("getentropy")(buffer, length);
  const size_t zeroed = std::min<size_t>(length, zeroBytes);
  std::memset(buffer, 0, zeroed);
  zeroBytes -= static_cast<long>(zeroed);
  return drawn;
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  const char* failAt = setting("D88CUT_PROBE_FAIL_READ_AT");
  if (failAt != nullptr && offset >= std::atol(failAt)) {
    errno = EIO;
    return -1;
  }
  return next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64")(
      fd, buffer, count, offset);
}

extern "C" size_t fread(void* buffer, size_t size, size_t count,
                        std::FILE* stream) {
  const char* failAt = setting("D88CUT_PROBE_FAIL_READ_AT");
  if (failAt != nullptr && std::ftell(stream) >= std::atol(failAt)) {
    failedStream = stream;
    errno = EIO;
    return 0;
  }
  return next<size_t (*)(void*, size_t, size_t, std::FILE*)>("fread")(
      buffer, size, count, stream);
}

extern "C" int ferror(std::FILE* stream) {
  if (stream == failedStream) return 1;
  return next<int (*)(std::FILE*)>("ferror")(stream);
}

// The C library's own allocator, which the hooks below pass on to.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

namespace {

bool failsAllocation(size_t size) {
  static long limit = -2;
  if (limit == -2) {
    const char* over = setting("D88CUT_PROBE_FAIL_ALLOC_OVER");
    limit = over != nullptr ? std::atol(over) : -1;
  }
  if (limit < 0 || size <= static_cast<size_t>(limit)) return false;
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" void* malloc(size_t size) {
  return failsAllocation(size) ? nullptr : __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) {
  const bool tooMany = size != 0 && count > SIZE_MAX / size;
  return !tooMany && failsAllocation(count * size) ? nullptr
                                                   : __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size) {
  return failsAllocation(size) ? nullptr : __libc_realloc(block, size);
}
