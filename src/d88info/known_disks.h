// d88info --known FILE: the disks of a verified collection, from the JSON
// lines d88info --json wrote of it or from a d88cut record, each by its
// data (data_sha1); a disk listed whose data is a known disk's is named
// with it, and with what differs in the container where the listing of the
// known disk says.
#pragma once

#include <string>
#include <vector>

#include "d88/d88_image.h"

// A disk of a known collection, and its container as the listing gave it
// (not given by a record).
struct KnownDisk {
  std::string known;  // the file it is known from
  std::string file;   // the image it lies in
  int disk;
  std::string dataSha1;
  bool container;  // what follows is given
  std::string nameBytes;
  int writeProtect;
  int mediaType;
  int tableEntries;
  std::vector<std::pair<int, long long>> tracks;  // each track's entry
};

using KnownDisks = std::vector<KnownDisk>;

// Adds the disks the file names to *disks. False, with d88info's words for
// why without the program's name ("cannot read known PATH: WHY"), when it
// cannot be read or is neither such JSON lines nor a record.
bool loadKnownDisks(const char* path, KnownDisks* disks, std::string* problem);

// What differs in a container between the selected disk and a known one.
enum ContainerPart : unsigned {
  kNameDiffers = 1,
  kWriteProtectDiffers = 2,
  kMediaByteDiffers = 4,
  kTableSizeDiffers = 8,
  kTrackPlacesDiffer = 16,  // the tracks' order, or padding between them
};

// A known disk whose data is the selected disk's, and what differs.
struct SameData {
  const KnownDisk* disk;
  unsigned differs;  // ContainerPart bits; meaningless without a container
};

std::vector<SameData> sameDataAs(const D88Image& image,
                                 const std::string& dataSha1,
                                 const KnownDisks& disks);

// The parts' names, for JSON and for words.
std::vector<const char*> partNames(unsigned differs);
std::vector<const char*> partWords(unsigned differs);
