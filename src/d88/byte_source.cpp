#include "d88/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace d88 {

// The window's bytes are read only where a fill has put them.
// cppcheck-suppress uninitMemberVar
ByteSource::ByteSource()
    : stream(nullptr),
      memory(nullptr),
      memorySize(0),
      lastError(0),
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

void ByteSource::openMemory(const unsigned char* bytes, std::size_t size) {
  close();
  memory = bytes;
  memorySize = size;
}

void ByteSource::close() {
  if (stream != nullptr) std::fclose(stream);
  stream = nullptr;
  memory = nullptr;
  memorySize = 0;
  lastError = 0;
  windowLength = 0;
  streamPosition = -1;
}

bool ByteSource::measure(std::int64_t* size) {
  if (memory != nullptr || stream == nullptr) {
    *size = static_cast<std::int64_t>(memorySize);
    return true;
  }
  streamPosition = -1;
  if (std::fseek(stream, 0, SEEK_END) != 0) {
    lastError = errno;
    return false;
  }
  const long end = std::ftell(stream);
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
  if (stream != nullptr) return copyFromStream(position, dest, count);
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

int ByteSource::copyFromStream(std::int64_t position, unsigned char* dest,
                               int count) {
  int copied = 0;
  while (copied < count && (windowHolds(position) || fillWindowAt(position))) {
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

// Reads the stretch of the stream at position into the window. When
// position lies ahead of what the window holds and the window has room for
// it, the bytes up to it are read too, so that a walk that skipped past the
// window's end still goes on without a seek; otherwise the window starts
// again at position. False, with the reason kept, when position does not
// arrive (a read that meets the end of the stream is no error of the
// system's). A position the stream's offset type cannot hold is a failed
// seek.
bool ByteSource::fillWindowAt(std::int64_t position) {
  const std::int64_t end = windowStart + windowLength;
  const bool extends = windowLength > 0 && position >= end &&
                       position - windowStart + kWindowFill <= kWindowCapacity;
  const std::int64_t from = extends ? end : position;
  if (!extends) {
    windowStart = position;
    windowLength = 0;
  }
  if (from > LONG_MAX) {
    lastError = EOVERFLOW;
    return false;
  }
  if (streamPosition != from &&
      std::fseek(stream, static_cast<long>(from), SEEK_SET) != 0) {
    lastError = errno;
    streamPosition = -1;
    return false;
  }
  const auto wanted = static_cast<std::size_t>(position - from + kWindowFill);
  const std::size_t got = std::fread(window + windowLength, 1, wanted, stream);
  streamPosition = from + static_cast<std::int64_t>(got);
  windowLength += static_cast<int>(got);
  if (windowHolds(position)) return true;
  lastError = std::ferror(stream) ? errno : 0;
  return false;
}

}  // namespace d88
