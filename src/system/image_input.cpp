#include "system/image_input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system/system.h"

namespace {

// The bytes of the last stream read whole, held for the image reading them.
unsigned char* heldBytes = nullptr;

// Reads the stream to its end, at most one byte more than kLargestStream.
// Null, with errno set, when a read fails or memory runs out.
unsigned char* readWhole(std::FILE* stream, std::size_t* size) {
  unsigned char* bytes = nullptr;
  std::size_t capacity = 0;
  *size = 0;
  for (;;) {
    if (*size == capacity) {
      if (capacity > kLargestStream) break;
      const std::size_t grown =
          capacity == 0 ? std::size_t{1} << 20 : 2 * capacity;
      capacity = grown > kLargestStream ? kLargestStream + 1 : grown;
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
  const int error = errno;
  std::free(bytes);
  errno = error;
  return nullptr;
}

}  // namespace

ImageOpening openImage(D88Image* image, const char* path, int* error,
                       InputIdentity* identity) {
  image->open(nullptr);
  std::free(heldBytes);
  heldBytes = nullptr;
  *error = 0;
  std::FILE* stream =
      std::strcmp(path, "-") == 0 ? openStandardInput() : openForReading(path);
  if (stream == nullptr) {
    *error = errno;
    return ImageOpening::cannotOpen;
  }
  if (identity != nullptr)
    identity->known = identifyStream(stream, &identity->file);
  if (std::fseek(stream, 0, SEEK_SET) == 0) {
    image->openStream(stream);
    return ImageOpening::opened;
  }
  std::size_t size;
  unsigned char* bytes = readWhole(stream, &size);
  if (bytes == nullptr) *error = errno;
  std::fclose(stream);
  if (bytes == nullptr) return ImageOpening::cannotRead;
  if (size > kLargestStream) {
    std::free(bytes);
    return ImageOpening::tooLarge;
  }
  heldBytes = bytes;
  image->openMemory(heldBytes, size);
  return ImageOpening::opened;
}
