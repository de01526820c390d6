#include "system/image_input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system/system.h"

namespace {

// The bytes of each stream read whole, held for the image reading them
// until it opens another: a program may read several images at once.
struct HeldBytes {
  const D88Image* image;
  unsigned char* bytes;
  HeldBytes* next;
};
HeldBytes* held = nullptr;

void releaseBytes(const D88Image* image) {
  for (HeldBytes** link = &held; *link != nullptr; link = &(*link)->next) {
    HeldBytes* entry = *link;
    if (entry->image != image) continue;
    *link = entry->next;
    std::free(entry->bytes);
    std::free(entry);
    return;
  }
}

// False, with errno set, when no memory is granted for the entry.
bool holdBytes(const D88Image* image, unsigned char* bytes) {
  auto* entry = static_cast<HeldBytes*>(std::malloc(sizeof(HeldBytes)));
  if (entry == nullptr) {
    errno = ENOMEM;
    return false;
  }
  *entry = {image, bytes, held};
  held = entry;
  return true;
}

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
  releaseBytes(image);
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
  if (!holdBytes(image, bytes)) {
    *error = errno;
    std::free(bytes);
    return ImageOpening::cannotRead;
  }
  image->openMemory(bytes, size);
  return ImageOpening::opened;
}
