// d88info --sector and --track: the bytes of one sector, or of every sector
// of a track in stored order, as a hex dump with a line saying what each
// sector is, as JSON, or as the data bytes alone.
#pragma once

#include <cstdio>
#include <string>

#include "d88/d88_image.h"
#include "d88info/listing.h"

struct SectorChoice {
  int disk = 0;
  int track = 0;
  int r = -1;        // the record number sought; -1: every sector of the track
  int copy = 1;      // which of the track's sectors with that R: 1 the first
  bool raw = false;  // the data bytes alone
};

enum DumpStatus { kDumped = 0, kCannotDump = 1, kNoSuchSector = 2 };

// Writes what was chosen to out; otherwise `problem` says why, in d88info's
// words without its name.
DumpStatus dumpSectors(const char* path, const SectorChoice& choice,
                       ListingForm form, std::FILE* out, std::string* problem);

// The same for an image already open, under the name given.
DumpStatus dumpOpenSectors(D88Image& image, const char* name,
                           const SectorChoice& choice, ListingForm form,
                           std::FILE* out, std::string* problem);
