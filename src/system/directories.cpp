#include <cerrno>
#include <cstring>

#include "system/system.h"
#include "system/system_internal.h"

namespace {

// Room for the longest path either system takes, in UTF-8.
constexpr std::size_t kPathCapacity = std::size_t{4} * 32768;

// The path copied into the buffer; false when it does not fit.
bool copyPath(const char* path, char* copy) {
  const std::size_t length = std::strlen(path);
  if (length >= kPathCapacity) return false;
  std::memcpy(copy, path, length + 1);
  return true;
}

}  // namespace

int makeDirectory(const char* path) {
  static char prefix[kPathCapacity];
  if (!copyPath(path, prefix)) return ENAMETOOLONG;
  int firstError = 0;
  // Each parent in turn from the top: one already there is passed over.
  for (char* at = prefix + 1; *at != '\0'; ++at) {
    if (!isPathSeparator(*at) || isPathSeparator(at[-1])) continue;
    const char separator = *at;
    *at = '\0';
    const int error = makeOneDirectory(prefix);
    if (error != 0 && error != EEXIST && firstError == 0) firstError = error;
    *at = separator;
  }
  const int error = makeOneDirectory(prefix);
  if (error != 0 && error != EEXIST && firstError == 0) firstError = error;
  const int state = examineDirectory(path);
  return state == ENOENT && firstError != 0 ? firstError : state;
}

int examineNewDirectory(const char* path) {
  static char prefix[kPathCapacity];
  if (!copyPath(path, prefix)) return ENAMETOOLONG;
  // The nearest part of the path that exists decides, the current directory
  // when none does. Each part is examined without the separator after it
  // (a file is no directory however it is named), but a root or a drive
  // keeps its own.
  for (std::size_t end = std::strlen(prefix); end > 0; --end) {
    if (!isPathSeparator(prefix[end - 1])) continue;
    const bool root = end == 1 || prefix[end - 2] == ':';
    prefix[root ? end : end - 1] = '\0';
    const int state = examineDirectory(prefix);
    if (state != ENOENT) return state;
  }
  return examineDirectory(".");
}

int enterDirectoryOf(const char* path, const char** name) {
  *name = baseName(path);
  const std::size_t length = static_cast<std::size_t>(*name - path);
  if (length == 0) return 0;
  static char directory[kPathCapacity];
  if (length >= kPathCapacity) return ENAMETOOLONG;
  std::memcpy(directory, path, length);
  directory[length] = '\0';
  return enterDirectory(directory);
}
