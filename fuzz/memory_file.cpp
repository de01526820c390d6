#include "memory_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// A file that exists only in memory where the system offers one, else a
// temporary file that is removed again with the object.
int createFile(std::string* path) {
#ifdef __linux__
  const int memory = memfd_create("image", 0);
  if (memory >= 0) {
    *path = "/proc/self/fd/" + std::to_string(memory);
    return memory;
  }
#endif
  char name[] = "/tmp/d88cut-image-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) *path = name;
  return fd;
}

}  // namespace

MemoryFile::MemoryFile(const unsigned char* data, std::size_t size) : fd_(-1) {
  fd_ = createFile(&path_);
  if (fd_ < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t wrote = write(fd_, data + done, size - done);
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
}

MemoryFile::~MemoryFile() {
  close(fd_);
  if (path_.compare(0, 14, "/proc/self/fd/") != 0) std::remove(path_.c_str());
}
