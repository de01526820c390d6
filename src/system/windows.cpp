// The system's side of system.h on Windows: names reach the wide calls in
// UTF-16, and consoles are written through the wide call.
#define _CRT_RAND_S  // for rand_s, the C runtime's way to the random source
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "system/system.h"
#include "system/system_internal.h"

namespace {

// The temporary's name in UTF-16, for the console's control handler: never
// more units than the UTF-8 name has bytes.
wchar_t temporaryWideName[kTemporaryNameCapacity];

// A NUL-terminated UTF-8 text in UTF-16, in a buffer sized from it; get() is
// null, with errno set, when the text is not UTF-8 or memory ran out.
class WideText {
 public:
  explicit WideText(const char* text) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text,
                                          -1, nullptr, 0);
    if (units > 0)
      wide = static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)));
    if (wide != nullptr)
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, units);
    else
      errno = units > 0 ? ENOMEM : ENOENT;
  }
  ~WideText() { std::free(wide); }
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;

  const wchar_t* get() const { return wide; }

 private:
  wchar_t* wide = nullptr;
};

// The wide text in UTF-8, in a buffer of capacity bytes. False when it does
// not fit.
bool wideToUtf8(const wchar_t* wide, char* text, int capacity) {
  return WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, capacity, nullptr,
                             nullptr) > 0;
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
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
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
  const WideText widePath(path);
  return widePath.get() == nullptr ? nullptr : _wfopen(widePath.get(), L"rb");
}

namespace {

// The volume serial number and file index name a file on Windows. A handle
// that does not tell them (Wine's for a standard input that a POSIX shell
// hands down) may still tell its file ID, if not always its volume.
bool identifyHandle(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) != 0) {
    *identity = {info.dwVolumeSerialNumber,
                 (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
                     info.nFileIndexLow};
    return true;
  }
  FILE_ID_INFO id;
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) == 0)
    return false;
  // A 64-bit file index is the 128-bit ID's low half, its high half zero.
  unsigned long long halves[2];
  std::memcpy(halves, id.FileId.Identifier, sizeof halves);
  const unsigned long long serial = id.VolumeSerialNumber & 0xFFFFFFFFu;
  *identity = {serial != 0 ? serial : kAnyVolume, halves[0] ^ halves[1]};
  return true;
}

// Opened with no access rights, only to read the identity.
bool identifyWidePath(const wchar_t* path, FileIdentity* identity) {
  const HANDLE handle = CreateFileW(
      path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = identifyHandle(handle, identity);
  CloseHandle(handle);
  return known;
}

// The open file's identity, or where the handle cannot tell it, that of the
// file at the handle's final path.
bool identifyOpenFile(HANDLE handle, FileIdentity* identity) {
  if (identifyHandle(handle, identity)) return true;
  const DWORD units =
      GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (units == 0) return false;
  auto* path = static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)));
  const bool known = path != nullptr &&
                     GetFinalPathNameByHandleW(handle, path, units,
                                               FILE_NAME_NORMALIZED) < units &&
                     identifyWidePath(path, identity);
  std::free(path);
  return known;
}

}  // namespace

bool identifyFile(const char* path, FileIdentity* identity) {
  const WideText widePath(path);
  return widePath.get() != nullptr &&
         identifyWidePath(widePath.get(), identity);
}

namespace {

HANDLE handleOfDescriptor(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(static_cast<int>(handle)));
}

// A read at an offset of a handle opened for synchronous reads leaves its
// position just past what it read.
int readAtOffset(std::intptr_t handle, std::int64_t offset, unsigned char* dest,
                 int count, int* error) {
  const auto at64 = static_cast<unsigned long long>(offset);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(at64);
  at.OffsetHigh = static_cast<DWORD>(at64 >> 32);
  DWORD got = 0;
  if (ReadFile(handleOfDescriptor(handle), dest, static_cast<DWORD>(count),
               &got, &at) != 0)
    return static_cast<int>(got);
  const DWORD failure = GetLastError();
  if (failure == ERROR_HANDLE_EOF) return 0;
  *error = errorNumberOf(failure);
  return -1;
}

void closeDescriptor(std::intptr_t handle) { _close(static_cast<int>(handle)); }

int openDescriptor(const char* path, bool standardInput) {
  if (standardInput) return _dup(_fileno(stdin));
  const WideText widePath(path);
  return widePath.get() == nullptr
             ? -1
             : _wopen(widePath.get(), _O_RDONLY | _O_BINARY);
}

// Where the image starts in a file: where an inherited handle stands, and
// never past the file's end.
long long startOf(HANDLE handle, bool inherited, long long size) {
  LARGE_INTEGER none{};
  LARGE_INTEGER at{};
  if (!inherited || SetFilePointerEx(handle, none, &at, FILE_CURRENT) == 0)
    return 0;
  return at.QuadPart < size ? at.QuadPart : size;
}

}  // namespace

int openImageFile(const char* path, ImageFile* image) {
  *image = {{-1, 0, 0, nullptr, nullptr}, nullptr, false, {}};
  const bool standardInput = std::strcmp(path, "-") == 0;
  const int fd = openDescriptor(path, standardInput);
  if (fd < 0) return errno;
  _setmode(fd, _O_BINARY);
  const HANDLE handle = handleOfDescriptor(fd);
  image->identified = identifyOpenFile(handle, &image->identity);
  LARGE_INTEGER size{};
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size)) {
    const long long start = startOf(handle, standardInput, size.QuadPart);
    image->access = {fd, start, size.QuadPart - start, readAtOffset,
                     closeDescriptor};
    return 0;
  }
  image->stream = _fdopen(fd, "rb");
  if (image->stream != nullptr) return 0;
  _close(fd);
  return EACCES;
}

// A read-only file may not be written; Windows has no other rights bits.
// No file system of Windows takes a name of more than 255 units, whatever
// it answers for one.
int examinePath(const char* name, PathFacts* facts) {
  *facts = {PathKind::none, 0, 0, false, {}};
  const WideText wideName(name);
  if (wideName.get() == nullptr) return errno;
  if (wcslen(wideName.get()) > 255) return ENAMETOOLONG;
  const DWORD attributes = GetFileAttributesW(wideName.get());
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

namespace {

// Creates the temporary under its name, shared for deletion so that Ctrl-C
// can remove it while it is open; its descriptor, or -1 with errno set.
int createNamedTemporary() {
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, temporaryName, -1,
                          temporaryWideName, kTemporaryNameCapacity) <= 0) {
    errno = ENOENT;
    return -1;
  }
  const HANDLE handle = CreateFileW(
      temporaryWideName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errorNumberOf(GetLastError());
    return -1;
  }
  temporaryPending = 1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                 _O_WRONLY | _O_BINARY);
  if (fd >= 0) return fd;
  CloseHandle(handle);
  discardTemporary();
  errno = EACCES;
  return -1;
}

}  // namespace

int createTemporary(const char* name) {
  for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
    nameTemporary(name);
    const int fd = createNamedTemporary();
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int writeTemporary(int file, const unsigned char* data, int length) {
  while (length > 0) {
    const int wrote = _write(file, data, static_cast<unsigned>(length));
    if (wrote < 0) return errno;
    data += wrote;
    length -= wrote;
  }
  return 0;
}

// Windows files have no permission bits to hand on.
int sealTemporary(int file, bool, unsigned) {
  return FlushFileBuffers(handleOfDescriptor(file))
             ? 0
             : errorNumberOf(GetLastError());
}

int closeTemporary(int file) { return _close(file) == 0 ? 0 : errno; }

int commitTemporary(const char* name) {
  const WideText wideName(name);
  if (wideName.get() == nullptr) return errno;
  if (!MoveFileExW(temporaryWideName, wideName.get(),
                   MOVEFILE_REPLACE_EXISTING))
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
  const WideText widePath(path);
  if (widePath.get() == nullptr) return errno;
  const DWORD attributes = GetFileAttributesW(widePath.get());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return errorNumberOf(GetLastError());
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? 0 : ENOTDIR;
}

bool isPathSeparator(char character) {
  return character == '/' || character == '\\';
}

int makeOneDirectory(const char* path) {
  const WideText widePath(path);
  if (widePath.get() == nullptr) return errno;
  return _wmkdir(widePath.get()) == 0 ? 0 : errno;
}

int enterDirectory(const char* path) {
  const WideText widePath(path);
  if (widePath.get() == nullptr) return errno;
  return _wchdir(widePath.get()) == 0 ? 0 : errno;
}

int absolutePath(const char* path, char* absolute, int capacity) {
  const WideText widePath(path);
  if (widePath.get() == nullptr) return errno;
  const DWORD units = GetFullPathNameW(widePath.get(), 0, nullptr, nullptr);
  if (units == 0) return errorNumberOf(GetLastError());
  auto* wideAbsolute =
      static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)));
  const bool fits =
      wideAbsolute != nullptr &&
      GetFullPathNameW(widePath.get(), units, wideAbsolute, nullptr) < units &&
      wideToUtf8(wideAbsolute, absolute, capacity);
  std::free(wideAbsolute);
  return fits ? 0 : ENAMETOOLONG;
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

namespace {

// Writes the text to a console through the wide call; false when the stream
// is no console or the text no UTF-8.
bool writeConsole(std::FILE* stream, const char* text) {
  if (!isConsole(stream)) return false;
  const WideText wide(text);
  if (wide.get() == nullptr) return false;
  std::fflush(stream);
  DWORD written;
  WriteConsoleW(handleOf(stream), wide.get(),
                static_cast<DWORD>(wcslen(wide.get())), &written, nullptr);
  return true;
}

}  // namespace

void writeText(std::FILE* stream, const char* text) {
  if (!writeConsole(stream, text)) std::fputs(text, stream);
}

bool isUtf8Terminal(std::FILE* stream) { return isConsole(stream); }

void setBinaryMode(std::FILE* stream) {
  std::fflush(stream);
  _setmode(_fileno(stream), _O_BINARY);
}

// A device name (CON, NUL) or a pipe opens without waiting, and is refused
// by its type once open.
std::FILE* openRegularFile(const char* path, int* error) {
  const WideText widePath(path);
  if (widePath.get() == nullptr) {
    *error = errno;
    return nullptr;
  }
  const DWORD attributes = GetFileAttributesW(widePath.get());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = errorNumberOf(GetLastError());
    return nullptr;
  }
  *error = kNotRegularFile;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return nullptr;
  std::FILE* stream = _wfopen(widePath.get(), L"rb");
  if (stream == nullptr) {
    *error = errno;
    return nullptr;
  }
  if (GetFileType(handleOfDescriptor(_fileno(stream))) == FILE_TYPE_DISK)
    return stream;
  std::fclose(stream);
  *error = kNotRegularFile;
  return nullptr;
}

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }
