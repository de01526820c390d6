#include "d88cut/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "system/system.h"
#include "system/terminal_text.h"

namespace {

// The reason the standard output first failed, kept until the run ends.
int outputError = 0;

// The message formatted whole, so that a path in it reaches a console as
// text, with whatever a terminal would act on escaped but its line end; cut
// short where it is longer than any path a system allows.
const char* formatted(const char* format, va_list arguments) {
  static char text[1 << 17];
  static char escaped[4 * sizeof text + 2];
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  if (length < 0) return "";
  std::size_t kept = std::strlen(text);
  const bool line = kept > 0 && text[kept - 1] == '\n';
  if (line) --kept;
  // Each byte becomes at most four: the escaped text and its line end fit.
  const std::size_t written =
      escapeForTerminal(text, kept, escaped, sizeof escaped - 1);
  if (line) std::memcpy(escaped + written, "\n", 2);
  return escaped;
}

}  // namespace

// printf's own interface, so that the compiler checks every format; the
// analyser's va_list check misreads va_start here.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void printProgress(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const bool printed = std::fputs(formatted(format, arguments), stdout) >= 0;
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

// NOLINTNEXTLINE(cert-dcl50-cpp)
void printError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  writeText(stderr, formatted(format, arguments));
  va_end(arguments);
  // Some C libraries buffer the standard error when it is not a terminal.
  std::fflush(stderr);
}
