// Where the reader's bytes come from, apart from what it makes of them: a
// stream, read through a window of the source's own so that each byte of a
// walk is read from it once, or bytes the caller holds in memory. Either
// way, a read at a position copies what is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace d88 {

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

  // Reads bytes the caller holds; they must stay until the source closes.
  void openMemory(const unsigned char* bytes, std::size_t size);

  void close();
  bool isOpen() const { return stream != nullptr || memory != nullptr; }

  // The source's length. False, with the reason kept, when a stream cannot
  // be positioned (a pipe) or does not say.
  bool measure(std::int64_t* size);

  // Copies up to count bytes from position on; fewer where the source ends
  // or cannot be read, and then getLastError says why.
  int copy(std::int64_t position, unsigned char* dest, int count);

  // Why the last failed open, seek or read failed: the system's error number,
  // or 0 at the end of the source or when nothing has failed since opening.
  int getLastError() const { return lastError; }

 private:
  int copyFromStream(std::int64_t position, unsigned char* dest, int count);
  bool windowHolds(std::int64_t position) const;
  bool fillWindowAt(std::int64_t position);

  // Reads fill the window 16 KiB at a time and extend it along the stream up
  // to its capacity, so that a track of many records, walked from its start
  // at every look-up, is read once.
  static constexpr int kWindowFill = 16 * 1024;
  static constexpr int kWindowCapacity = 64 * 1024;

  std::FILE* stream;
  const unsigned char* memory;
  std::size_t memorySize;
  int lastError;

  // The stretch of the stream the window holds, and where the stream stands
  // (-1: not known).
  std::int64_t windowStart;
  int windowLength;
  std::int64_t streamPosition;
  unsigned char window[kWindowCapacity];
};

}  // namespace d88
