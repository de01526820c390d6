/*
 * Opens a disk image from a path and hands it to a D88Image in one of three ways: through the
 * file's own access, as a seekable stream, or as memory when the stream cannot seek. readWhole may
 * return one byte more than its limit, and its callers take a size above the limit as too large.
 */
#include "system/image_input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system/system.h"

namespace {

void release(void* bytes) { std::free(bytes); }

}  // namespace

unsigned char* readWhole(std::FILE* stream, std::size_t limit,
                         std::size_t* size) {
  unsigned char* bytes = nullptr;
  std::size_t capacity = 0;
  *size = 0;
  for (;;) {
    if (*size == capacity) {
      if (capacity > limit) break;
      const std::size_t grown =
          capacity == 0 ? std::size_t{1} << 20 : 2 * capacity;
      // One byte past the limit tells an input that just fits from a longer one. With a limit of 3
      // MiB the capacity goes 1 MiB, 2 MiB, then 3 MiB and one byte; a limit of 0 still allocates
      // one byte, so empty input does not return null.
      capacity = grown > limit ? limit + 1 : grown;
      auto* larger = static_cast<unsigned char*>(std::realloc(bytes, capacity));
      if (larger == nullptr) {
        std::free(bytes);
        errno = ENOMEM;
        return nullptr;
      }
      bytes = larger;
    }
    const std::size_t got =
        std::fread(bytes + *size, 1, capacity - *size, stream);
    *size += got;
    if (got == 0) break;
  }
  if (!std::ferror(stream)) return bytes;
  // Kept aside because free may change errno.
  const int error = errno;
  std::free(bytes);
  errno = error;
  return nullptr;
}

unsigned char* readFileWhole(const char* path, std::size_t limit,
                             std::size_t* size) {
  std::FILE* stream = openForReading(path);
  if (stream == nullptr) return nullptr;
  unsigned char* bytes = readWhole(stream, limit, size);
  std::fclose(stream);
  if (bytes == nullptr || *size <= limit) return bytes;
  std::free(bytes);
  errno = EFBIG;
  return nullptr;
}

ImageOpening openImage(D88Image* image, const char* path, int* error,
                       InputIdentity* identity, StreamBudget* budget) {
  image->open(nullptr);
  *error = 0;
  ImageFile file;
  *error = openImageFile(path, &file);
  if (*error != 0) return ImageOpening::cannotOpen;
  if (identity != nullptr)
    *identity = {file.identified, file.access.readAt != nullptr, file.identity};
  if (file.access.readAt != nullptr) {
    image->openFile(file.access);
    return ImageOpening::opened;
  }
  std::FILE* stream = file.stream;
  // Serves as the test for seeking, which a pipe fails, and also puts the stream at its start.
  if (fseeko(stream, 0, SEEK_SET) == 0) {
    image->openStream(stream);
    return ImageOpening::opened;
  }
  StreamBudget alone;
  StreamBudget& shared = budget != nullptr ? *budget : alone;
  std::size_t size;
  unsigned char* bytes = readWhole(stream, shared.left, &size);
  if (bytes == nullptr) *error = errno;
  std::fclose(stream);
  if (bytes == nullptr) return ImageOpening::cannotRead;
  if (size > shared.left) {
    std::free(bytes);
    return ImageOpening::tooLarge;
  }
  // Only accepted input is charged; one that is too large leaves the budget as it was for the
  // next.
  shared.left -= size;
  // What the growing left unused goes back, so that the streams together
  // hold no more than their bytes.
  auto* fitted = size > 0
                     ? static_cast<unsigned char*>(std::realloc(bytes, size))
                     : nullptr;
  // If shrinking fails, the old block is still valid and is used as it is; size 0 skips realloc,
  // which might free the block.
  if (fitted != nullptr) bytes = fitted;
  image->openHeldMemory(bytes, size, release);
  return ImageOpening::opened;
}
