// Text put together printf's way, one piece after another, for a message, a
// record or a listing: it starts in room of its own and moves to the heap
// only when it outgrows that room, so a short line costs no allocation and a
// long one is never cut short. When memory runs out it keeps what it holds
// and says so.
#pragma once

#include <cstdarg>
#include <cstddef>

// Lets the compiler check a printf-like function's format against its
// arguments: the format is argument formatAt, the values follow from
// argumentsAt.
#if defined(__GNUC__)
#define D88CUT_PRINTF(formatAt, argumentsAt) \
  __attribute__((format(printf, formatAt, argumentsAt)))
#else
#define D88CUT_PRINTF(formatAt, argumentsAt)
#endif

class FormattedText {
 public:
  FormattedText() = default;
  ~FormattedText();
  FormattedText(const FormattedText&) = delete;
  FormattedText& operator=(const FormattedText&) = delete;

  void add(const char* format, ...) D88CUT_PRINTF(2, 3);
  void addList(const char* format, va_list arguments);
  // Room for `more` bytes past the text (and its NUL), to be filled by the
  // caller and then counted in with grow; null when memory ran out.
  char* reserve(std::size_t more);
  void grow(std::size_t more);

  // The text so far, ended with a NUL.
  const char* text() const { return bytes; }
  std::size_t length() const { return used; }
  // Memory ran out: some piece is missing.
  bool failed() const { return outOfMemory; }

 private:
  static constexpr std::size_t kRoom = 256;

  char room[kRoom] = {};
  char* bytes = room;
  std::size_t used = 0;
  std::size_t capacity = kRoom;
  bool outOfMemory = false;
};
