#include "d88cut/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "d88cut/extraction_plan.h"
#include "system/replacement.h"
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
  printProgressList(format, arguments);
  va_end(arguments);
}

void printProgressList(const char* format, va_list arguments) {
  const bool printed = std::fputs(formatted(format, arguments), stdout) >= 0;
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

const char* writeErrorText(int writeError) {
  if (writeError == kNotRegularFile) return "not a regular file";
  if (writeError == kInputImage) return "it is the input image";
  if (writeError == kRunOutput) return "it is a file this run cut";
  if (writeError == ENAMETOOLONG) return "the name is too long";
  return std::strerror(writeError);
}

namespace {

// Text put together in a caller's buffer; what does not fit is cut off.
struct Words {
  char* text;
  int capacity;
  int used;
};

// printf's own interface, so that the compiler checks every format.
void say(Words* words, const char* format, ...) D88CUT_PRINTF(2, 3);

// NOLINTNEXTLINE(cert-dcl50-cpp)
void say(Words* words, const char* format, ...) {
  if (words->used >= words->capacity - 1) return;
  va_list arguments;
  va_start(arguments, format);
  // NOLINTBEGIN(clang-analyzer-valist.Uninitialized)
  const int length =
      std::vsnprintf(words->text + words->used, words->capacity - words->used,
                     format, arguments);
  // NOLINTEND(clang-analyzer-valist.Uninitialized)
  va_end(arguments);
  if (length > 0)
    words->used = std::min(words->capacity - 1, words->used + length);
}

// Why one image's run stopped.
void sayWhy(Words* words, const D88Image::StopPoint& stop,
            const StopHint& hint) {
  switch (stop.why) {
    case D88Image::RunStop::noTrack:
      say(words, "no such track");
      if (hint.lastTrack >= 0)
        say(words, " (the disk's last track is %d)", hint.lastTrack);
      return;
    case D88Image::RunStop::notOnTrack:
      say(words, "not on the track");
      if (hint.otherIdFound)
        say(words, " (R %d is there as C %d H %d N %d)", hint.otherId.r,
            hint.otherId.c, hint.otherId.h, hint.otherId.n);
      return;
    case D88Image::RunStop::shortData:
      say(words, "data %d of %d bytes", stop.dataSize,
          d88::nominalSectorLength(stop.id.n));
      return;
    case D88Image::RunStop::fileEnd:
      say(words, "cut short by the end of the file");
      return;
    case D88Image::RunStop::readError:
      say(words, "cannot be read: %s", std::strerror(stop.error));
      return;
    case D88Image::RunStop::none:
      return;
  }
}

// The dumps, one bit each, by name: "A, B"; how many they are.
int sayNames(Words* words, unsigned dumps, const char* const* imageNames) {
  int named = 0;
  for (int i = 0; i < kMaxDumps; ++i)
    if ((dumps & 1u << i) != 0)
      say(words, "%s%s", named++ == 0 ? "" : ", ", imageNames[i]);
  return named;
}

// The dumps of one set of copies, and what they hold: "A, B hold one copy".
void sayHolders(Words* words, unsigned dumps, const char* const* imageNames,
                const char* what) {
  const int named = sayNames(words, dumps, imageNames);
  say(words, " %s %s", named == 1 ? "holds" : "hold", what);
}

void sayDisagreement(Words* words, const PlanStop& stop,
                     const char* const* imageNames) {
  say(words, "the dumps disagree (");
  const CopyGroups& groups = stop.groups;
  for (int i = 0; i < groups.count; ++i) {
    if (i > 0) say(words, "; ");
    sayHolders(words, groups.held[i], imageNames,
               i == 0 ? "one copy" : "another");
  }
  if (groups.others != 0) {
    say(words, "; ");
    sayHolders(words, groups.others, imageNames, "others");
  }
  say(words, ")");
}

void sayLoss(Words* words, const PlanStop& stop, const char* const* imageNames,
             int imageCount) {
  say(words, "whole in no dump (");
  for (int i = 0; i < imageCount; ++i) {
    say(words, "%s%s: ", i == 0 ? "" : "; ", imageNames[i]);
    sayWhy(words, stop.dumpStops[i], stop.dumpHints[i]);
  }
  say(words, ")");
}

}  // namespace

const char* describeHolders(unsigned dumps, const char* const* imageNames,
                            char* text, int capacity) {
  Words words{text, capacity, 0};
  if (capacity > 0) text[0] = '\0';
  sayNames(&words, dumps, imageNames);
  return text;
}

const char* describeStop(const PlanStop& stop, const char* const* imageNames,
                         int imageCount, char* text, int capacity) {
  Words words{text, capacity, 0};
  if (capacity > 0) text[0] = '\0';
  switch (stop.salvage) {
    case SalvageStop::none:
      sayWhy(&words, stop.at, stop.hint);
      break;
    case SalvageStop::disagree:
      sayDisagreement(&words, stop, imageNames);
      break;
    case SalvageStop::lost:
      sayLoss(&words, stop, imageNames, imageCount);
      break;
  }
  return text;
}

const char* describeSalvaged(const FileOutcome& file,
                             const char* const* imageNames, int imageCount,
                             char* text, int capacity) {
  const int* given = file.wholeFrom;
  if (std::all_of(given + 1, given + imageCount,
                  [](int count) { return count == 0; }))
    return nullptr;
  Words words{text, capacity, 0};
  if (capacity > 0) text[0] = '\0';
  const char* separator = "";
  for (int i = 0; i < imageCount; ++i) {
    if (given[i] == 0) continue;
    say(&words, "%s%d %s from %s", separator, given[i],
        given[i] == 1 ? "sector" : "sectors", imageNames[i]);
    separator = ", ";
  }
  return text;
}
