// The system's side of system.h on POSIX systems (and Emscripten's).
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <ctime>

#include "system/system.h"
#include "system/system_internal.h"

namespace {

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

// What a new file gets: 0666 less the umask, read once at the start.
mode_t newFilePermissions = 0644;

sigset_t interruptions() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kInterruptions) sigaddset(&set, signal);
  return set;
}

// Runs with all three interruptions held (the action's mask), so that a
// second one cannot end the process before the temporary is gone; then the
// signal ends it as it would have without the handler.
extern "C" void removeTemporaryAndEnd(int signal) {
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

// Keeps interruptions from coming between creating the temporary and
// recording that it exists.
class InterruptionsHeld {
 public:
  InterruptionsHeld() {
    const sigset_t held = interruptions();
    sigprocmask(SIG_BLOCK, &held, &saved);
  }
  ~InterruptionsHeld() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

 private:
  sigset_t saved;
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

std::FILE* openStandardInput() {
  const int fd = dup(STDIN_FILENO);
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, "rb");
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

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

bool identifyStream(std::FILE* stream, FileIdentity* identity) {
  struct stat status;
  if (fstat(fileno(stream), &status) != 0) return false;
  *identity = identityOf(status);
  return true;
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

std::FILE* createTemporary(const char* name) {
  const InterruptionsHeld held;
  for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
    nameTemporary(name);
    const int fd =
        ::open(temporaryName,
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return nullptr;
    temporaryPending = 1;
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
      const int error = errno;
      ::close(fd);
      discardTemporary();
      errno = error;
      return nullptr;
    }
    // Each output is written in one piece: no buffer to size or to copy into.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
  }
  return nullptr;
}

int sealTemporary(std::FILE* stream, bool keep, unsigned permissions) {
  if (std::fflush(stream) != 0 || fsync(fileno(stream)) != 0) return errno;
  // A file system without permission bits keeps its own; not an error.
  (void)fchmod(fileno(stream), keep ? permissions : newFilePermissions);
  return 0;
}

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

// An interruption that the caller has set to be ignored (nohup) stays so.
void prepareRun() {
  const mode_t mask = umask(0);
  umask(mask);
  newFilePermissions = 0666 & ~mask;
  for (int signal : kInterruptions) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) != 0 ||
        action.sa_handler == SIG_IGN)
      continue;
    action.sa_handler = removeTemporaryAndEnd;
    action.sa_flags = 0;
    action.sa_mask = interruptions();
    sigaction(signal, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

void writeText(std::FILE* stream, const char* text) {
  std::fputs(text, stream);
}

// The locale the user set decides; the program's own stays "C".
bool isUtf8Terminal(std::FILE* stream) {
  if (isatty(fileno(stream)) == 0) return false;
  char saved[64];
  std::snprintf(saved, sizeof saved, "%s", std::setlocale(LC_CTYPE, nullptr));
  const bool utf8 = std::setlocale(LC_CTYPE, "") != nullptr &&
                    std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, saved);
  return utf8;
}
