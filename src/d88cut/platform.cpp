#ifdef _WIN32
#define _CRT_RAND_S  // for rand_s, the C runtime's way to the system's random
                     // source
#endif
#include "d88cut/platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// The temporary in progress, for the interruption handler: a fixed buffer
// and a flag, since a handler may touch nothing else.
char temporaryName[64];
volatile std::sig_atomic_t temporaryPending = 0;

// How many names a temporary may try before the run gives up on the output.
constexpr int kTemporaryTries = 8;

void fillRandom(unsigned char* bytes, int count);

// The output's name, hidden, with 48 random bits: nobody who may write the
// directory can plant the names a run will take.
void nameTemporary(const char* name) {
  unsigned char random[6];
  fillRandom(random, sizeof random);
  std::snprintf(temporaryName, sizeof temporaryName,
                ".%s.d88cut-%02x%02x%02x%02x%02x%02x", name, random[0],
                random[1], random[2], random[3], random[4], random[5]);
}

}  // namespace

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include "d88/utf8_arguments.h"

namespace {

wchar_t temporaryWideName[64];

// Windows paths hold at most 32,767 UTF-16 units.
constexpr int kWidePathCapacity = 32768;

int errorNumberOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    default:
      return EACCES;
  }
}

void fillRandom(unsigned char* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    unsigned int value = 0;
    rand_s(&value);
    bytes[i] = static_cast<unsigned char>(value);
  }
}

BOOL WINAPI removeTemporaryAndEnd(DWORD) {
  if (temporaryPending) DeleteFileW(temporaryWideName);
  return FALSE;  // the default handler ends the process
}

}  // namespace

// The volume serial number and file index name a file on Windows; the handle
// is opened with no access rights, only to read them.
bool identifyFile(const char* path, FileIdentity* identity) {
  static wchar_t widePath[kWidePathCapacity];
  if (!utf8ToWide(path, widePath, kWidePathCapacity)) return false;
  const HANDLE handle = CreateFileW(
      widePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index =
      (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
      info.nFileIndexLow;
  return true;
}

// Output names are plain ASCII words, so the ANSI call sees them whole.
int examineOutput(const char* name, OutputTarget* target) {
  target->replacesFile = false;
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int error = errorNumberOf(GetLastError());
    return error == ENOENT ? 0 : error;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return 0;
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
    return EACCES;
  target->replacesFile = true;
  return 0;
}

std::FILE* createTemporary(const char* name) {
  for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
    nameTemporary(name);
    utf8ToWide(temporaryName, temporaryWideName, 64);
    // Shared for deletion, so that Ctrl-C can remove it while it is open.
    const HANDLE handle = CreateFileW(
        temporaryWideName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      errno = errorNumberOf(GetLastError());
      if (errno == EEXIST) continue;
      return nullptr;
    }
    temporaryPending = 1;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                   _O_WRONLY | _O_BINARY);
    std::FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (stream == nullptr) {
      fd < 0 ? CloseHandle(handle) : _close(fd);
      discardTemporary();
      errno = EACCES;
    }
    return stream;
  }
  return nullptr;
}

// Windows files have no permission bits to hand on.
int sealTemporary(std::FILE* stream, const OutputTarget&) {
  if (std::fflush(stream) != 0) return errno;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return FlushFileBuffers(handle) ? 0 : errorNumberOf(GetLastError());
}

int commitTemporary(const char* name) {
  wchar_t wideName[64];
  utf8ToWide(name, wideName, 64);
  if (!MoveFileExW(temporaryWideName, wideName, MOVEFILE_REPLACE_EXISTING))
    return errorNumberOf(GetLastError());
  temporaryPending = 0;
  return 0;
}

void discardTemporary() {
  DeleteFileW(temporaryWideName);
  temporaryPending = 0;
}

// A rename on Windows reaches the disk with the file system's own journal.
int syncCurrentDirectory() { return 0; }

void prepareRun() { SetConsoleCtrlHandler(removeTemporaryAndEnd, TRUE); }

void writeText(std::FILE* stream, const char* text) {
  const HANDLE handle =
      GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode;
  static wchar_t wide[kWidePathCapacity * 2];
  if ((stream != stderr && stream != stdout) ||
      !GetConsoleMode(handle, &mode) ||
      !utf8ToWide(text, wide, kWidePathCapacity * 2)) {
    std::fputs(text, stream);
    return;
  }
  std::fflush(stream);
  DWORD written;
  WriteConsoleW(handle, wide, static_cast<DWORD>(wcslen(wide)), &written,
                nullptr);
}

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace {

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

// What a new file gets: 0666 less the umask, read once at the start.
mode_t newFilePermissions = 0644;

void fillRandom(unsigned char* bytes, int count) {
  if (getentropy(bytes, count) == 0) return;
  // Without a random source names still differ between runs and processes.
  const unsigned long long mixed =
      static_cast<unsigned long long>(std::time(nullptr)) * 2654435761u ^
      static_cast<unsigned long long>(getpid()) << 20 ^
      static_cast<unsigned long long>(std::clock());
  for (int i = 0; i < count; ++i)
    bytes[i] = static_cast<unsigned char>(mixed >> 8 * i);
}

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

}  // namespace

bool identifyFile(const char* path, FileIdentity* identity) {
  struct stat status;
  if (stat(path, &status) != 0) return false;
  identity->volume = status.st_dev;
  identity->index = status.st_ino;
  return true;
}

int examineOutput(const char* name, OutputTarget* target) {
  target->replacesFile = false;
  struct stat status;
  if (lstat(name, &status) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISLNK(status.st_mode)) return 0;
  if (S_ISDIR(status.st_mode)) return EISDIR;
  if (!S_ISREG(status.st_mode)) return kNotRegularFile;
  // The directory may allow a rename over a file that the user may not
  // write; its own rights decide, as they would for writing it in place.
  if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return errno;
  target->replacesFile = true;
  target->permissions = status.st_mode & 0777;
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
    }
    return stream;
  }
  return nullptr;
}

int sealTemporary(std::FILE* stream, const OutputTarget& target) {
  if (std::fflush(stream) != 0 || fsync(fileno(stream)) != 0) return errno;
  // A file system without permission bits keeps its own; not an error.
  (void)fchmod(fileno(stream),
               target.replacesFile ? target.permissions : newFilePermissions);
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

#endif
