// Reading the plan's sectors from several dumps of one disk: each sector is
// decided on its own, over the copy each dump holds (the first sector on the
// track with the ID, as one image's run finds it), and taken only where the
// copies that decide agree byte for byte. No vote, no pick: where they
// differ, or where no dump holds the sector whole, the run stops there.
#pragma once

#include "d88/d88_image.h"

// The most dumps one salvage reads.
constexpr int kMaxDumps = 16;

// Why a salvaging run stopped short.
enum class SalvageStop {
  none,      // it did not, or it stopped as one image's run does
  disagree,  // the copies of the deciding tier differ
  lost,      // no dump holds the sector whole
};

// What a salvaging run read, beyond what one image's run logs: the dump
// each logged sector came from, and where and why it stopped.
struct SalvageLog {
  D88Image::SectorLog sectors;  // for `lost`, the stop is the first dump's
  int* sources;                 // as many as sectors.entries
  SalvageStop why;
  // For `disagree`, the dumps whose copies are in the deciding tier (clean
  // copies, else whole ones), one bit each; for `lost`, each dump's own
  // stop.
  unsigned tier;
  D88Image::StopPoint dumpStops[kMaxDumps];
};

// Reads length bytes from consecutive sectors as D88Image::readSectors does
// over one image, deciding each sector over the dumps (prepared alike, each
// with its disk selected). A sector is taken from the first dump holding a
// clean copy (whole, with neither a deleted-data mark nor a status) when all
// clean copies agree, else from the first holding a whole copy when all
// whole copies agree. A sector whole in no dump leaves in dest what the
// first dump's own run would have left there.
int salvageSectors(D88Image* const* dumps, int dumpCount, int track, int c,
                   int h, int r, int n, unsigned char* dest, int length,
                   SalvageLog* log);
