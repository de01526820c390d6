// The tool's lines for the user. Progress goes to the standard output and is
// flushed at once, so that with both streams in one file each message stands
// beside the file it is about; everything else goes to the standard error.
#pragma once

#if defined(__GNUC__)
#define D88CUT_PRINTF(formatAt, argumentsAt) \
  __attribute__((format(printf, formatAt, argumentsAt)))
#else
#define D88CUT_PRINTF(formatAt, argumentsAt)
#endif

void printProgress(const char* format, ...) D88CUT_PRINTF(1, 2);
void printError(const char* format, ...) D88CUT_PRINTF(1, 2);

// Flushes the standard output and reports, once, whether any progress line
// failed to reach it. True when all of them did.
bool finishStandardOutput();
