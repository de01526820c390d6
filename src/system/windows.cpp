// The system's side of system.h on Windows: names reach the wide calls in
// UTF-16, and consoles are written through the wide call.
#define _CRT_RAND_S  // for rand_s, the C runtime's way to the random source
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "system/system.h"
#include "system/system_internal.h"

namespace {

// Windows paths hold at most 32,767 UTF-16 units.
constexpr int kWidePathCapacity = 32768;

wchar_t temporaryWideName[64];

// Converts NUL-terminated UTF-8 into at most capacity UTF-16 units, NUL
// included. False when the text is not UTF-8 or does not fit.
bool utf8ToWide(const char* text, wchar_t* wide, int capacity) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide,
                             capacity) > 0;
}

}  // namespace

// Never freed: the arguments live as long as the program.
char** utf8Arguments(int argc, wchar_t** argv) {
  char** arguments = static_cast<char**>(std::calloc(argc + 1, sizeof(char*)));
  for (int i = 0; arguments != nullptr && i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0,
                                         nullptr, nullptr);
    arguments[i] = static_cast<char*>(std::calloc(size > 0 ? size : 1, 1));
    if (arguments[i] != nullptr && size > 0)
      WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arguments[i], size, nullptr,
                          nullptr);
  }
  return arguments;
}

namespace {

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

BOOL WINAPI removeTemporaryAndEnd(DWORD) {
  if (temporaryPending) DeleteFileW(temporaryWideName);
  return FALSE;  // the default handler ends the process
}

HANDLE handleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool isConsole(std::FILE* stream) {
  DWORD mode;
  return GetConsoleMode(handleOf(stream), &mode) != 0;
}

}  // namespace

void fillRandom(unsigned char* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    unsigned int value = 0;
    rand_s(&value);
    bytes[i] = static_cast<unsigned char>(value);
  }
}

std::FILE* openForReading(const char* path) {
  static wchar_t widePath[kWidePathCapacity];
  if (!utf8ToWide(path, widePath, kWidePathCapacity)) {
    errno = ENOENT;
    return nullptr;
  }
  return _wfopen(widePath, L"rb");
}

std::FILE* openStandardInput() {
  const int fd = _dup(_fileno(stdin));
  if (fd < 0) return nullptr;
  _setmode(fd, _O_BINARY);
  std::FILE* stream = _fdopen(fd, "rb");
  if (stream == nullptr) _close(fd);
  return stream;
}

namespace {

// The volume serial number and file index name a file on Windows.
bool identifyHandle(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index =
      (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
      info.nFileIndexLow;
  return true;
}

}  // namespace

// The handle is opened with no access rights, only to read the identity.
bool identifyFile(const char* path, FileIdentity* identity) {
  static wchar_t widePath[kWidePathCapacity];
  if (!utf8ToWide(path, widePath, kWidePathCapacity)) return false;
  const HANDLE handle = CreateFileW(
      widePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = identifyHandle(handle, identity);
  CloseHandle(handle);
  return known;
}

bool identifyStream(std::FILE* stream, FileIdentity* identity) {
  return identifyHandle(handleOf(stream), identity);
}

// A read-only file may not be written; Windows has no other rights bits.
int examinePath(const char* name, PathFacts* facts) {
  *facts = {PathKind::none, 0, 0, false, {}};
  static wchar_t wideName[kWidePathCapacity];
  if (!utf8ToWide(name, wideName, kWidePathCapacity)) return ENOENT;
  const DWORD attributes = GetFileAttributesW(wideName);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int error = errorNumberOf(GetLastError());
    return error == ENOENT ? 0 : error;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    facts->kind = PathKind::link;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    facts->kind = PathKind::directory;
  } else {
    facts->kind = PathKind::regularFile;
    if (attributes & FILE_ATTRIBUTE_READONLY) facts->writeError = EACCES;
  }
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
      return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
  }
  return nullptr;
}

// Windows files have no permission bits to hand on.
int sealTemporary(std::FILE* stream, bool, unsigned) {
  if (std::fflush(stream) != 0) return errno;
  return FlushFileBuffers(handleOf(stream)) ? 0 : errorNumberOf(GetLastError());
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

// A read-only attribute on a directory does not keep files out of it.
int examineDirectory(const char* path) {
  static wchar_t widePath[kWidePathCapacity];
  if (!utf8ToWide(path, widePath, kWidePathCapacity)) return ENOENT;
  const DWORD attributes = GetFileAttributesW(widePath);
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return errorNumberOf(GetLastError());
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? 0 : ENOTDIR;
}

int enterDirectory(const char* path) {
  static wchar_t widePath[kWidePathCapacity];
  if (!utf8ToWide(path, widePath, kWidePathCapacity)) return ENOENT;
  return _wchdir(widePath) == 0 ? 0 : errno;
}

int absolutePath(const char* path, char* absolute, int capacity) {
  static wchar_t widePath[kWidePathCapacity];
  static wchar_t wideAbsolute[kWidePathCapacity];
  if (!utf8ToWide(path, widePath, kWidePathCapacity)) return ENOENT;
  if (_wfullpath(wideAbsolute, widePath, kWidePathCapacity) == nullptr)
    return ENAMETOOLONG;
  return WideCharToMultiByte(CP_UTF8, 0, wideAbsolute, -1, absolute, capacity,
                             nullptr, nullptr) > 0
             ? 0
             : ENAMETOOLONG;
}

// Windows takes both separators, and a drive's colon ends its name too.
const char* baseName(const char* path) {
  const char* base = path;
  for (const char* at = path; *at != '\0'; ++at)
    if (*at == '/' || *at == '\\' || *at == ':') base = at + 1;
  return base;
}

// A rename on Windows reaches the disk with the file system's own journal.
int syncCurrentDirectory() { return 0; }

void prepareRun() { SetConsoleCtrlHandler(removeTemporaryAndEnd, TRUE); }

void writeText(std::FILE* stream, const char* text) {
  static wchar_t wide[kWidePathCapacity * 2];
  if (!isConsole(stream) || !utf8ToWide(text, wide, kWidePathCapacity * 2)) {
    std::fputs(text, stream);
    return;
  }
  std::fflush(stream);
  DWORD written;
  WriteConsoleW(handleOf(stream), wide, static_cast<DWORD>(wcslen(wide)),
                &written, nullptr);
}

bool isUtf8Terminal(std::FILE* stream) { return isConsole(stream); }
