#include "memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

MemoryFile::MemoryFile(const unsigned char* data, std::size_t size)
    : fd_(memfd_create("image", 0)) {
  if (fd_ < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t wrote = write(fd_, data + done, size - done);
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { close(fd_); }
