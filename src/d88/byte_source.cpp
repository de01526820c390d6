#include "d88/byte_source.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace d88 {

// The window's bytes are read only where a fill has put them.
// cppcheck-suppress uninitMemberVar
ByteSource::ByteSource()
    : stream(nullptr),
      file{-1, 0, 0, nullptr, nullptr},
      memory(nullptr),
      memorySize(0),
      releaseMemory(nullptr),
      lastError(0),
      regionStart(0),
      regionEnd(-1),
      windowStart(0),
      windowLength(0),
      streamPosition(-1) {}

ByteSource::~ByteSource() { close(); }

bool ByteSource::openPath(const char* path) {
  close();
  std::FILE* opened = std::fopen(path, "rb");
  if (opened == nullptr) {
    lastError = errno;
    return false;
  }
  openStream(opened);
  return true;
}

void ByteSource::openStream(std::FILE* opened) {
  close();
  stream = opened;
  // The window is the source's buffer; the stream keeps none of its own.
  std::setvbuf(stream, nullptr, _IONBF, 0);
}

void ByteSource::openFile(const FileAccess& access) {
  close();
  file = access;
}

void ByteSource::openMemory(const unsigned char* bytes, std::size_t size) {
  close();
  memory = bytes;
  memorySize = size;
}

void ByteSource::openHeldMemory(unsigned char* bytes, std::size_t size,
                                void (*release)(void* bytes)) {
  openMemory(bytes, size);
  releaseMemory = release;
}

void ByteSource::close() {
  if (stream != nullptr) std::fclose(stream);
  if (file.readAt != nullptr) file.close(file.handle);
  if (releaseMemory != nullptr)
    releaseMemory(const_cast<unsigned char*>(memory));
  releaseMemory = nullptr;
  stream = nullptr;
  file = {-1, 0, 0, nullptr, nullptr};
  memory = nullptr;
  memorySize = 0;
  lastError = 0;
  regionStart = 0;
  regionEnd = -1;
  windowLength = 0;
  streamPosition = -1;
}

bool ByteSource::measure(std::int64_t* size) {
  if (file.readAt != nullptr) {
    *size = file.size;
    return true;
  }
  if (stream == nullptr) {
    *size = static_cast<std::int64_t>(memorySize);
    return true;
  }
  streamPosition = -1;
  if (fseeko(stream, 0, SEEK_END) != 0) {
    lastError = errno;
    return false;
  }
  const off_t end = ftello(stream);
  if (end < 0) {
    lastError = errno;
    return false;
  }
  streamPosition = end;
  *size = end;
  return true;
}

int ByteSource::copy(std::int64_t position, unsigned char* dest, int count) {
  if (position < 0 || count <= 0) return 0;
  if (stream != nullptr || file.readAt != nullptr)
    return copyFromFile(position, dest, count);
  if (position >= static_cast<std::int64_t>(memorySize)) {
    lastError = 0;
    return 0;
  }
  const auto available = memorySize - static_cast<std::size_t>(position);
  const int copied =
      static_cast<int>(std::min(available, static_cast<std::size_t>(count)));
  std::memcpy(dest, memory + position, copied);
  if (copied < count) lastError = 0;
  return copied;
}

int ByteSource::copyFromFile(std::int64_t position, unsigned char* dest,
                             int count) {
  int copied = 0;
  while (copied < count &&
         (windowHolds(position) || fillWindowAt(position, count - copied))) {
    const auto offset = static_cast<int>(position - windowStart);
    const int chunk = std::min(count - copied, windowLength - offset);
    std::memcpy(dest + copied, window + offset, chunk);
    copied += chunk;
    position += chunk;
  }
  return copied;
}

bool ByteSource::windowHolds(std::int64_t position) const {
  return position >= windowStart && position - windowStart < windowLength;
}

// How many bytes from position on a fill reads: those asked for, and more up
// to the region's end, at most one fill's worth.
int ByteSource::fillLength(std::int64_t position, int needed) const {
  const int asked = std::min(needed, kWindowFill);
  if (regionEnd < 0) return kWindowFill;
  const std::int64_t ahead = regionEnd - position;
  return static_cast<int>(std::max<std::int64_t>(
      asked, std::min<std::int64_t>(ahead, kWindowFill)));
}

// Reads the stretch of the file at position into the window. When position
// lies ahead of what the window holds, in the same region, and the window
// has room for it, the bytes up to it are read too, so that the window keeps
// a track whose walk skipped past its end; otherwise the window starts again
// at position. False, with the reason kept, when position does not arrive (a
// read that meets the end of the file is no error of the system's).
bool ByteSource::fillWindowAt(std::int64_t position, int needed) {
  const int length = fillLength(position, needed);
  const std::int64_t end = windowStart + windowLength;
  const bool extends = windowLength > 0 && position >= end &&
                       (regionEnd < 0 || end >= regionStart) &&
                       position - windowStart + length <= kWindowCapacity;
  const std::int64_t from = extends ? end : position;
  if (!extends) {
    windowStart = position;
    windowLength = 0;
  }
  int error = 0;
  windowLength += readAt(from, window + windowLength,
                         static_cast<int>(position - from + length), &error);
  if (windowHolds(position)) return true;
  lastError = error;
  return false;
}

// Reads until count bytes arrive, the file ends or a read fails, and says
// how many arrived; *error is the failure's reason.
int ByteSource::readAt(std::int64_t from, unsigned char* dest, int count,
                       int* error) {
  if (stream != nullptr) return readStreamAt(from, dest, count, error);
  int got = 0;
  while (got < count) {
    const int read = file.readAt(file.handle, file.start + from + got,
                                 dest + got, count - got, error);
    if (read <= 0) break;
    got += read;
  }
  return got;
}

// A failed read earlier leaves the stream's error indicator set; it is
// cleared first, so that only this read's failure counts.
int ByteSource::readStreamAt(std::int64_t from, unsigned char* dest, int count,
                             int* error) {
  if (streamPosition != from && fseeko(stream, from, SEEK_SET) != 0) {
    *error = errno;
    streamPosition = -1;
    return 0;
  }
  std::clearerr(stream);
  const std::size_t got =
      std::fread(dest, 1, static_cast<std::size_t>(count), stream);
  streamPosition = from + static_cast<std::int64_t>(got);
  if (std::ferror(stream)) *error = errno;
  return static_cast<int>(got);
}

}  // namespace d88
