#include "d88cut/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "system/system.h"

namespace {

// The reason the standard output first failed, kept until the run ends.
int outputError = 0;

}  // namespace

// printf's own interface, so that the compiler checks every format; the
// analyser's va_list check misreads va_start here.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void printProgress(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
  const bool printed = std::vprintf(format, arguments) >= 0;
  va_end(arguments);
  if ((!printed || std::fflush(stdout) != 0) && outputError == 0)
    outputError = errno;
}

bool finishStandardOutput() {
  if (std::fflush(stdout) != 0 && outputError == 0) outputError = errno;
  if (outputError == 0 && !std::ferror(stdout)) return true;
  printError("cannot write standard output: %s\n",
             std::strerror(outputError != 0 ? outputError : EIO));
  return false;
}

// Formatted whole first, so that a path in it reaches a console as text. A
// message too long for the buffer goes out as its bytes stand.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void printError(const char* format, ...) {
  static char text[1 << 17];
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  if (length >= 0 && static_cast<unsigned>(length) < sizeof text)
    writeText(stderr, text);
  else
    std::vfprintf(stderr, format, again);
  va_end(again);
  va_end(arguments);
  // Some C libraries buffer the standard error when it is not a terminal.
  std::fflush(stderr);
}
