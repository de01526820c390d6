// The system's side of system.h on POSIX systems (and Emscripten's).
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "system/system.h"
#include "system/system_internal.h"

namespace {

// Every signal whose default action ends the process and that a program may
// catch, bar the faults a program raises itself.
constexpr int kInterruptions[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,
                                  SIGALRM,   SIGUSR1, SIGUSR2, SIGXCPU,
                                  SIGVTALRM, SIGPROF};

// What a new file gets: 0666 less the umask, read once at the start.
mode_t newFilePermissions = 0644;

// While set, an interruption is only noted, and acted on once it is clear.
volatile std::sig_atomic_t deferring = 0;
volatile std::sig_atomic_t deferred = 0;

sigset_t interruptions() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kInterruptions) sigaddset(&set, signal);
  return set;
}

// Runs with every interruption held (the action's mask), so that a second
// one cannot end the process before the temporary is gone; then the signal
// ends it as it would have without the handler.
extern "C" void removeTemporaryAndEnd(int signal) {
  if (deferring) {
    deferred = signal;
    return;
  }
  if (temporaryPending) unlink(temporaryName);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
}

// Keeps an interruption from acting between two steps that belong together
// (creating the temporary and recording that it exists); one that arrives
// meanwhile acts when they are done. A flag costs no system call, where a
// signal mask costs two.
class InterruptionsDeferred {
 public:
  InterruptionsDeferred() { deferring = 1; }
  ~InterruptionsDeferred() {
    deferring = 0;
    const int signal = deferred;
    deferred = 0;
    if (signal != 0) raise(signal);
  }
  InterruptionsDeferred(const InterruptionsDeferred&) = delete;
  InterruptionsDeferred& operator=(const InterruptionsDeferred&) = delete;
};

// Without a random source names still differ between runs and processes.
unsigned long long mixed = 0;

void fillWithoutSource(unsigned char* bytes, int count) {
  if (mixed == 0)
    mixed = static_cast<unsigned long long>(std::time(nullptr)) * 2654435761u ^
            static_cast<unsigned long long>(getpid()) << 20;
  for (int i = 0; i < count; ++i) {
    mixed = mixed * 6364136223846793005ull + 1442695040888963407ull;
    bytes[i] = static_cast<unsigned char>(mixed >> 56);
  }
}

}  // namespace

// Drawn from the system a pool at a time: one call serves a whole run.
void fillRandom(unsigned char* bytes, int count) {
  static unsigned char pool[240];
  static int left = 0;
  if (count > left) {
    if (getentropy(pool, sizeof pool) != 0) {
      fillWithoutSource(bytes, count);
      return;
    }
    left = sizeof pool;
  }
  std::memcpy(bytes, pool + sizeof pool - left, count);
  left -= count;
}

std::FILE* openForReading(const char* path) { return std::fopen(path, "rb"); }

namespace {

FileIdentity identityOf(const struct stat& status) {
  return {static_cast<unsigned long long>(status.st_dev),
          static_cast<unsigned long long>(status.st_ino)};
}

}  // namespace

bool identifyFile(const char* path, FileIdentity* identity) {
  struct stat status;
  if (stat(path, &status) != 0) return false;
  *identity = identityOf(status);
  return true;
}

namespace {

int readAtOffset(std::intptr_t handle, std::int64_t offset, unsigned char* dest,
                 int count, int* error) {
  for (;;) {
    const ssize_t got = pread(static_cast<int>(handle), dest,
                              static_cast<std::size_t>(count), offset);
    if (got >= 0) return static_cast<int>(got);
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
}

void closeDescriptor(std::intptr_t handle) {
  ::close(static_cast<int>(handle));
}

// Where the image starts in a regular file: where an inherited descriptor
// stands, and never past the file's end.
std::int64_t startOf(int fd, bool inherited, const struct stat& status) {
  const off_t at = inherited ? lseek(fd, 0, SEEK_CUR) : 0;
  return at > 0 ? std::min<std::int64_t>(at, status.st_size) : 0;
}

}  // namespace

int openImageFile(const char* path, ImageFile* image) {
  *image = {{-1, 0, 0, nullptr, nullptr}, nullptr, false, {}};
  const bool standardInput = std::strcmp(path, "-") == 0;
  const int fd = standardInput ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                               : ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  // What cannot be examined may be a regular file, whose identity the
  // outputs must be compared with: it is not read.
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  image->identified = true;
  image->identity = identityOf(status);
  if (S_ISREG(status.st_mode)) {
    const std::int64_t start = startOf(fd, standardInput, status);
    image->access = {fd, start, status.st_size - start, readAtOffset,
                     closeDescriptor};
    return 0;
  }
  image->stream = fdopen(fd, "rb");
  if (image->stream != nullptr) return 0;
  const int error = errno;
  ::close(fd);
  return error;
}

int examinePath(const char* name, PathFacts* facts) {
  *facts = {PathKind::none, 0, 0, false, {}};
  struct stat status;
  if (lstat(name, &status) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISLNK(status.st_mode)) {
    facts->kind = PathKind::link;
    return 0;
  }
  facts->identified = true;
  facts->identity = identityOf(status);
  if (S_ISDIR(status.st_mode)) {
    facts->kind = PathKind::directory;
  } else if (!S_ISREG(status.st_mode)) {
    facts->kind = PathKind::other;
  } else {
    facts->kind = PathKind::regularFile;
    facts->permissions = status.st_mode & 0777;
    // The directory may allow a rename over a file that the user may not
    // write; its own rights decide, as they would for writing it in place.
    if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0)
      facts->writeError = errno;
  }
  return 0;
}

int createTemporary(const char* name) {
  const InterruptionsDeferred holding;
  for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
    nameTemporary(name);
    const int fd =
        ::open(temporaryName,
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd >= 0) temporaryPending = 1;
    return fd;
  }
  return -1;
}

int writeTemporary(int file, const unsigned char* data, int length) {
  while (length > 0) {
    const ssize_t wrote = write(file, data, static_cast<std::size_t>(length));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    data += wrote;
    length -= static_cast<int>(wrote);
  }
  return 0;
}

// A file system without permission bits keeps its own; not an error.
int sealTemporary(int file, bool keep, unsigned permissions) {
  (void)fchmod(file, keep ? permissions : newFilePermissions);
  return fsync(file) == 0 ? 0 : errno;
}

int closeTemporary(int file) { return ::close(file) == 0 ? 0 : errno; }

int commitTemporary(const char* name) {
  if (std::rename(temporaryName, name) != 0) return errno;
  temporaryPending = 0;
  return 0;
}

void discardTemporary() {
  unlink(temporaryName);
  temporaryPending = 0;
}

int examineDirectory(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) return ENOTDIR;
  return faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

bool isPathSeparator(char character) { return character == '/'; }

int makeOneDirectory(const char* path) {
  return mkdir(path, 0777) == 0 ? 0 : errno;
}

int enterDirectory(const char* path) { return chdir(path) == 0 ? 0 : errno; }

int absolutePath(const char* path, char* absolute, int capacity) {
  if (path[0] == '/') {
    const int length = std::snprintf(absolute, capacity, "%s", path);
    return length < capacity ? 0 : ENAMETOOLONG;
  }
  if (getcwd(absolute, capacity) == nullptr) return errno;
  const std::size_t used = std::strlen(absolute);
  const int length =
      std::snprintf(absolute + used, capacity - used, "/%s", path);
  return length < capacity - static_cast<int>(used) ? 0 : ENAMETOOLONG;
}

const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

int syncCurrentDirectory() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return error;
}

namespace {

// An interruption that the caller has set to be ignored (nohup) stays so:
// its handler is given and the old action read back in one call, and an
// ignored one gets its old action again before any of them may act.
void catchInterruptions() {
  const InterruptionsDeferred holding;
  struct sigaction action {};
  action.sa_handler = removeTemporaryAndEnd;
  action.sa_mask = interruptions();
  for (int signal : kInterruptions) {
    struct sigaction before {};
    if (sigaction(signal, &action, &before) != 0 ||
        before.sa_handler != SIG_IGN)
      continue;
    sigaction(signal, &before, nullptr);
    if (deferred == signal) deferred = 0;
  }
}

}  // namespace

void prepareRun() {
  const mode_t mask = umask(0);
  umask(mask);
  newFilePermissions = 0666 & ~mask;
  catchInterruptions();
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

void writeText(std::FILE* stream, const char* text) {
  std::fputs(text, stream);
}

void setBinaryMode(std::FILE*) {}

// The locale the user set decides; the program's own stays "C".
// Opened without waiting, and looked at again once open: a FIFO put in the
// file's place after the first look is refused all the same.
std::FILE* openRegularFile(const char* path, int* error) {
  struct stat status;
  if (stat(path, &status) != 0) {
    *error = errno;
    return nullptr;
  }
  *error = kNotRegularFile;
  if (!S_ISREG(status.st_mode)) return nullptr;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  std::FILE* stream = nullptr;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      fcntl(fd, F_SETFL, 0) == 0)
    stream = fdopen(fd, "rb");
  if (stream == nullptr) ::close(fd);
  return stream;
}

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

bool isUtf8Terminal(std::FILE* stream) {
  if (isatty(fileno(stream)) == 0) return false;
  char saved[64];
  std::snprintf(saved, sizeof saved, "%s", std::setlocale(LC_CTYPE, nullptr));
  const bool utf8 = std::setlocale(LC_CTYPE, "") != nullptr &&
                    std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, saved);
  return utf8;
}
