#include "driver/file_identity.h"

#ifdef _WIN32

#include <windows.h>

// The volume serial number and file index name a file on Windows; the handle
// is opened with no access rights, only to read them.
bool identifyFile(const char* path, FileIdentity* identity) {
  const HANDLE handle = CreateFileA(
      path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

#else

#include <sys/stat.h>

bool identifyFile(const char* path, FileIdentity* identity) {
  struct stat status;
  if (stat(path, &status) != 0) return false;
  identity->volume = status.st_dev;
  identity->index = status.st_ino;
  return true;
}

#endif
