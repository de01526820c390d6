// What is wrong with an image, as values: the diagnosis of an image, of its
// selected disk and of each track, and the look of every sector. It decides
// each problem and each look once; the programs turn them into words, JSON
// or a map, and print; this library prints nothing.
//
// A new kind of problem is one ProblemKind value (and its name in
// kindName), one row in each program's table of words, and one row in the
// diagnosis test.
#pragma once

#include "d88/d88_layout.h"

namespace d88 {

// How a sector looks on a map of its disk: the first of these that applies.
enum class SectorLook {
  whole,
  deleted,     // it carries a deleted-data mark
  status,      // the imaging machine recorded a status for it
  shortData,   // its data is shorter than its size code says
  duplicate,   // an earlier sector of the track has the same ID
  outOfPlace,  // its C and H are not those of its track
};

// The look's stable name: "whole", "deleted", "status", "short",
// "duplicate" or "out-of-place".
const char* lookName(SectorLook look);

// Single-sided media (1D, 1DD) may be laid out one table entry per cylinder.
bool singleSided(int mediaType);

// The sector's nominal length, 128 << N, or 0 for a size code without one.
int nominalLength(const SectorHeader& header);

// Whether the sector's C and H are those of neither layout of the track:
// two sides (C = track / 2, H = track % 2), nor on single-sided media one
// entry per cylinder (C = track, H = 0).
bool outOfPlace(const SectorHeader& header, int track, int mediaType);

// The look of a sector of the track; `seenBefore` says whether an earlier
// sector of the track has its ID.
SectorLook sectorLook(const SectorHeader& header, int track, int mediaType,
                      bool seenBefore);

}  // namespace d88
