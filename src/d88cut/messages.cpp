/*
 * Turns the run's events and outcomes into the words the user reads. Messages pass through
 * formatMessage, which escapes them before they go to a stream; the first failure of the standard
 * output is remembered in outputError, and finishStandardOutput reports it at the end. The
 * describe functions write nothing out: they append to the caller's FormattedText, choosing the
 * wording from the plan's stop or the file's counts. Throughout, a dump is known by its index,
 * which is also its bit in a mask and its place in imageNames.
 */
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

// The message formatted whole into *escaped, so that a path in it reaches a
// console as text, with whatever a terminal would act on escaped but its
// line end.
void formatMessage(const char* format, va_list arguments,
                   FormattedText* escaped) {
  FormattedText text;
  text.addList(format, arguments);
  std::size_t kept = std::strlen(text.text());
  // The line end is set aside so that it is not escaped with the rest, then put back last. The
  // test for an empty message comes first, as there is no last character to look at.
  const bool line = kept > 0 && text.text()[kept - 1] == '\n';
  if (line) --kept;
  const std::size_t length = escapeForTerminal(text.text(), kept, nullptr, 0);
  char* room = escaped->reserve(length);
  if (room == nullptr) return;
  escaped->grow(escapeForTerminal(text.text(), kept, room, length + 1));
  if (line) escaped->add("\n");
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
  FormattedText message;
  formatMessage(format, arguments, &message);
  const bool printed = std::fputs(message.text(), stdout) >= 0;
  // A failed fputs skips the flush, so errno is still that of the write. Later failures leave the
  // first reason in place.
  if ((!printed || std::fflush(stdout) != 0) && outputError == 0)
    outputError = errno;
}

bool finishStandardOutput() {
  if (std::fflush(stdout) != 0 && outputError == 0) outputError = errno;
  // The stream's own error flag also catches a failure that left no error number; EIO then
  // supplies the words.
  if (outputError == 0 && !std::ferror(stdout)) return true;
  printError("cannot write standard output: %s\n",
             std::strerror(outputError != 0 ? outputError : EIO));
  return false;
}

// NOLINTNEXTLINE(cert-dcl50-cpp)
void printError(const char* format, ...) {
  FormattedText message;
  va_list arguments;
  va_start(arguments, format);
  formatMessage(format, arguments, &message);
  va_end(arguments);
  writeText(stderr, message.text());
  // Some C libraries buffer the standard error when it is not a terminal.
  std::fflush(stderr);
}

const char* writeErrorText(int writeError) {
  // The refusals are this program's own codes, not system error numbers, so they must be matched
  // before strerror gets the rest.
  if (writeError == kNotRegularFile) return "not a regular file";
  if (writeError == kInputImage) return "it is the input image";
  if (writeError == kRunOutput) return "it is a file this run cut";
  if (writeError == kExpectFile) return "it is the file --expect reads";
  if (writeError == ENAMETOOLONG) return "the name is too long";
  return std::strerror(writeError);
}

namespace {

// Why one image's run stopped.
void sayWhy(FormattedText* words, const D88Image::StopPoint& stop,
            const StopHint& hint) {
  switch (stop.why) {
    case D88Image::RunStop::noTrack:
      words->add("no such track");
      // A negative lastTrack means there is no last track to name, and the note is left out.
      if (hint.lastTrack >= 0)
        words->add(" (the disk's last track is %d)", hint.lastTrack);
      return;
    case D88Image::RunStop::notOnTrack:
      words->add("not on the track");
      if (hint.otherIdFound)
        words->add(" (R %d is there as C %d H %d N %d)", hint.otherId.r,
                   hint.otherId.c, hint.otherId.h, hint.otherId.n);
      return;
    case D88Image::RunStop::shortData:
      words->add("data %d of %d bytes", stop.dataSize,
                 d88::nominalSectorLength(stop.id.n));
      return;
    case D88Image::RunStop::fileEnd:
      words->add("cut short by the end of the file");
      return;
    case D88Image::RunStop::readError:
      words->add("cannot be read: %s", std::strerror(stop.error));
      return;
    case D88Image::RunStop::none:
      return;
  }
}

// The dumps, one bit each, by name: "A, B"; how many they are.
int sayNames(FormattedText* words, unsigned dumps,
             const char* const* imageNames) {
  int named = 0;
  // Bit i stands for imageNames[i]: with dumps 5, bits 0 and 2 are set, the names come out as "A,
  // C" and the result is 2. A set bit must therefore have a name.
  for (int i = 0; i < kMaxDumps; ++i)
    if ((dumps & 1u << i) != 0)
      words->add("%s%s", named++ == 0 ? "" : ", ", imageNames[i]);
  return named;
}

// The dumps of one set of copies, and what they hold: "A, B hold one copy".
void sayHolders(FormattedText* words, unsigned dumps,
                const char* const* imageNames, const char* what) {
  // The names are added first because their count picks the verb.
  const int named = sayNames(words, dumps, imageNames);
  words->add(" %s %s", named == 1 ? "holds" : "hold", what);
}

// Each group is a mask of the dumps that share a copy. Masks 3 and 4, with 8 in others, give "the
// dumps disagree (A, B hold one copy; C holds another; D holds others)".
void sayDisagreement(FormattedText* words, const PlanStop& stop,
                     const char* const* imageNames) {
  words->add("the dumps disagree (");
  const CopyGroups& groups = stop.groups;
  for (int i = 0; i < groups.count; ++i) {
    if (i > 0) words->add("; ");
    sayHolders(words, groups.held[i], imageNames,
               i == 0 ? "one copy" : "another");
  }
  if (groups.others != 0) {
    words->add("; ");
    sayHolders(words, groups.others, imageNames, "others");
  }
  words->add(")");
}

void sayLoss(FormattedText* words, const PlanStop& stop,
             const char* const* imageNames, int imageCount) {
  words->add("whole in no dump (");
  for (int i = 0; i < imageCount; ++i) {
    words->add("%s%s: ", i == 0 ? "" : "; ", imageNames[i]);
    // Stops and hints run parallel to the names, so both need an entry for each of the imageCount
    // images.
    sayWhy(words, stop.dumpStops[i], stop.dumpHints[i]);
  }
  words->add(")");
}

}  // namespace

void describeHolders(unsigned dumps, const char* const* imageNames,
                     FormattedText* words) {
  sayNames(words, dumps, imageNames);
}

void describeStop(const PlanStop& stop, const char* const* imageNames,
                  int imageCount, FormattedText* words) {
  // The salvage value decides which fields of the stop are read: at and hint for none, groups for
  // disagree, the per-dump arrays for lost.
  switch (stop.salvage) {
    case SalvageStop::none:
      sayWhy(words, stop.at, stop.hint);
      break;
    case SalvageStop::disagree:
      sayDisagreement(words, stop, imageNames);
      break;
    case SalvageStop::lost:
      sayLoss(words, stop, imageNames, imageCount);
      break;
  }
}

bool describeSalvaged(const FileOutcome& file, const char* const* imageNames,
                      int imageCount, FormattedText* words) {
  const int* given = file.wholeFrom;
  // Only the counts after the first are tested, so imageCount must be at least 1, and a single
  // image gives false. Counts 16, 0 also give false; 0, 3 give "3 sectors from B", the first dump
  // being skipped below.
  if (std::all_of(given + 1, given + imageCount,
                  [](int count) { return count == 0; }))
    return false;
  const char* separator = "";
  for (int i = 0; i < imageCount; ++i) {
    if (given[i] == 0) continue;
    words->add("%s%d %s from %s", separator, given[i],
               given[i] == 1 ? "sector" : "sectors", imageNames[i]);
    separator = ", ";
  }
  return true;
}
