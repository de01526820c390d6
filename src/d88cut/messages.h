// The tool's lines for the user. Progress goes to the standard output and is
// flushed at once, so that with both streams in one file each message stands
// beside the file it is about; everything else goes to the standard error.
// Also the words the lines give the plan's outcomes: why a file could not be
// written, why a run stopped.
#pragma once

#include "system/formatted_text.h"

struct FileOutcome;
struct PlanStop;

#include <cstdarg>

void printProgress(const char* format, ...) D88CUT_PRINTF(1, 2);
void printProgressList(const char* format, va_list arguments);
void printError(const char* format, ...) D88CUT_PRINTF(1, 2);

// Flushes the standard output and reports, once, whether any progress line
// failed to reach it. True when all of them did.
bool finishStandardOutput();

// The words for why a file could not be written.
const char* writeErrorText(int writeError);

// Why a run stopped short, in the words of the stopped line, added to
// words; imageNames are the images' as the messages call them.
void describeStop(const PlanStop& stop, const char* const* imageNames,
                  int imageCount, FormattedText* words);

// The dumps, one bit each, by name ("A, B"), added to words.
void describeHolders(unsigned dumps, const char* const* imageNames,
                     FormattedText* words);

// How many of a salvaged file's sectors each dump gave whole, in the words
// of the salvaged line ("15 sectors from A, 1 sector from B"), added to
// words; false, with nothing added, when every one came from the first.
bool describeSalvaged(const FileOutcome& file, const char* const* imageNames,
                      int imageCount, FormattedText* words);
