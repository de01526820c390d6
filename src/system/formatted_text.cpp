/*
 * Appends formatted pieces to one buffer, the object's own array until a piece outgrows it and a
 * heap block from then on, formatting again after reserve when the first try did not fit.
 */
#include "system/formatted_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

FormattedText::~FormattedText() {
  if (bytes != room) std::free(bytes);
}

char* FormattedText::reserve(std::size_t more) {
  if (outOfMemory) return nullptr;
  // Strictly less, to leave a byte for the NUL: with 250 of 256 bytes used, 5 more fit but 6 move
  // the text to 512 bytes.
  if (used + more < capacity) return bytes + used;
  std::size_t grown = 2 * capacity;
  while (used + more >= grown) grown *= 2;
  char* moved = static_cast<char*>(bytes == room ? std::malloc(grown)
                                                 : std::realloc(bytes, grown));
  if (moved == nullptr) {
    outOfMemory = true;
    return nullptr;
  }
  if (bytes == room) std::memcpy(moved, room, used + 1);
  bytes = moved;
  capacity = grown;
  return bytes + used;
}

void FormattedText::grow(std::size_t more) {
  used += more;
  bytes[used] = '\0';
}

// printf's own interface, so that the compiler checks every format; the
// analyser's va_list check misreads va_start here.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void FormattedText::add(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  addList(format, arguments);
  va_end(arguments);
}

void FormattedText::addList(const char* format, va_list arguments) {
  // The first pass uses up arguments, so a second one needs its own copy.
  va_list again;
  va_copy(again, arguments);
  // NOLINTBEGIN(clang-analyzer-valist.Uninitialized)
  const int length =
      std::vsnprintf(bytes + used, capacity - used, format, arguments);
  if (length > 0 && used + static_cast<std::size_t>(length) >= capacity &&
      reserve(static_cast<std::size_t>(length)) != nullptr)
    std::vsnprintf(bytes + used, capacity - used, format, again);
  // NOLINTEND(clang-analyzer-valist.Uninitialized)
  va_end(again);
  // After a failed reserve the piece still exceeds the capacity, so used stays as it was and the
  // NUL below cuts off the partial copy.
  if (length > 0 && used + static_cast<std::size_t>(length) < capacity)
    used += static_cast<std::size_t>(length);
  bytes[used] = '\0';
}
