// d88info --diff: one disk of two images compared sector by sector, told in
// words for people or as one JSON object on one line.
#pragma once

#include <cstdio>
#include <string>

#include "d88info/listing.h"

// d88info's exit status after a comparison.
enum DiffStatus { kSameSectors = 0, kSectorsDiffer = 1, kCannotCompare = 2 };

// Compares disk `disk` of the images at pathA and pathB ("-" is the
// standard input) and writes the differences on out: one line each, then
// their number, or one JSON object. When an image cannot be opened, holds no
// such disk or cannot be read, `problem` says so in d88info's words, without
// the program's name; in JSON the line then says so too.
// With `bytes`, each data difference in words is followed by the rows of
// 16 bytes that differ, A's above B's, the differing bytes marked.
DiffStatus diffImages(const char* pathA, const char* pathB, int disk,
                      ListingForm form, std::FILE* out, std::string* problem,
                      bool bytes = false);
