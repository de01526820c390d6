// Where the reader's bytes come from, apart from what it makes of them: a
// stream or a file the system opened, read through a window of the source's
// own so that each byte of a walk is read from it once, or bytes the caller
// holds in memory. Either way, a read at a position copies what is there.
// Every position is 64 bits wide on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace d88 {

// A file opened by the system's own calls and read at positions (pread, or
// ReadFile at an offset), so that no position the file shares with another
// process moves. Whoever opens it says where in it the image starts, how
// long the image is, and how to read and close it.
struct FileAccess {
  std::intptr_t handle;  // the system's name for the open file
  std::int64_t start;    // where the image starts in the file
  std::int64_t size;     // the image's length from there
  // Copies up to count bytes from the file's offset on: how many arrived, 0
  // at the end of the file, or -1 with the system's error number in *error.
  int (*readAt)(std::intptr_t handle, std::int64_t offset, unsigned char* dest,
                int count, int* error);
  // Closes the file; the source calls it once, when it closes.
  void (*close)(std::intptr_t handle);
};

class ByteSource {
 public:
  ByteSource();
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Opens the file at path for reading, in the C library's encoding of
  // names. False, with the reason kept, when it cannot be opened.
  bool openPath(const char* path);

  // Reads an open stream from its start by position; the source closes it.
  void openStream(std::FILE* stream);

  // Reads a file the system opened; the source closes it.
  void openFile(const FileAccess& access);

  // Reads bytes the caller holds; they must stay until the source closes.
  void openMemory(const unsigned char* bytes, std::size_t size);

  // Reads bytes that the source then holds, and gives them to release when
  // it closes.
  void openHeldMemory(unsigned char* bytes, std::size_t size,
                      void (*release)(void* bytes));

  void close();
  bool isOpen() const {
    return stream != nullptr || file.readAt != nullptr || memory != nullptr;
  }

  // The source's length. False, with the reason kept, when a stream cannot
  // be positioned (a pipe) or does not say.
  bool measure(std::int64_t* size);

  // Copies up to count bytes from position on; fewer where the source ends
  // or cannot be read, and then getLastError says why.
  int copy(std::int64_t position, unsigned char* dest, int count);

  // The stretch of the file the reader is taking bytes from (a track, a disk
  // header): reads that fill the window from here on read ahead to its end
  // and no further, and extend the window only within it, so that a walk of
  // one track reads that track, not the ones around it.
  void setReadRegion(std::int64_t start, std::int64_t end) {
    regionStart = start;
    regionEnd = end;
  }

  // Why the last failed open, seek or read failed: the system's error number,
  // or 0 at the end of the source or when nothing has failed since opening.
  int getLastError() const { return lastError; }

 private:
  int copyFromFile(std::int64_t position, unsigned char* dest, int count);
  bool windowHolds(std::int64_t position) const;
  bool fillWindowAt(std::int64_t position, int needed);
  int fillLength(std::int64_t position, int needed) const;
  int readAt(std::int64_t from, unsigned char* dest, int count, int* error);
  int readStreamAt(std::int64_t from, unsigned char* dest, int count,
                   int* error);

  // Reads fill the window up to 16 KiB at a time and extend it along the
  // file up to its capacity, so that a track of many records is read once.
  static constexpr int kWindowFill = 16 * 1024;
  static constexpr int kWindowCapacity = 64 * 1024;

  std::FILE* stream;
  FileAccess file;
  const unsigned char* memory;
  std::size_t memorySize;
  void (*releaseMemory)(void* bytes);
  int lastError;
  std::int64_t regionStart;
  std::int64_t regionEnd;  // -1: no region, reads fill the window whole

  // The stretch of the file the window holds, and where a stream stands
  // (-1: not known).
  std::int64_t windowStart;
  int windowLength;
  std::int64_t streamPosition;
  unsigned char window[kWindowCapacity];
};

}  // namespace d88
