// A file with a path holding given bytes, so that code that opens files by
// name can be fed them: in memory on Linux, a temporary file elsewhere.
#pragma once

#include <cstddef>
#include <string>

class MemoryFile {
 public:
  MemoryFile(const unsigned char* data, std::size_t size);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  int fd_;
  std::string path_;
};
