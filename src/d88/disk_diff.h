// What differs between one disk of two images, sector by sector, as values:
// two dumps of one disk, compared.
//
// Tracks are compared in ascending index, every track either disk's table
// names. Within a track the sectors pair by ID: the first sector with an ID
// in A's stored order with the first with that ID in B's, as reads take
// them, and a later copy of an ID with the copy of the same rank in the
// other. A track's differences come in A's stored order, then the sectors
// only in B in B's stored order; a pair's flags before its data size before
// its data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d88/d88_image.h"
#include "d88/d88_layout.h"

namespace d88 {

enum class DifferenceKind {
  onlyInA,       // a sector of a track both tables name, absent from B's
  onlyInB,       // the same the other way round
  trackOnlyInA,  // a track A's table names and B's does not
  trackOnlyInB,  // the same the other way round
  flags,         // the deleted-data marks or the statuses differ
  dataSize,      // the images hold data of different lengths
  data,          // bytes differ within the length both hold
  // A track whose entry in both tables is that of an earlier track, which
  // had differences: they are that track's, told once.
  sameAs,
  // A track of more sectors than a comparison holds: those held of A are
  // compared, the others of A and those only in B are not.
  notCompared,
};

// What an image records of a sector: its header's marks, and the length of
// the data it holds, which is less than the header's data size where the
// file ends inside the data.
struct SectorRecord {
  int deletedMark;
  int status;
  int dataSize;
};

struct Difference {
  DifferenceKind kind;
  int track;
  SectorId id;        // not for a whole track
  int copy;           // 0 for the first sector with the ID, 1 for the next
  SectorRecord a, b;  // for flags and dataSize
  int sectors;        // for a whole track: how many it holds; for
                      // notCompared, how many a comparison holds
  int sameAs;         // for sameAs: the earlier track, and how many
  std::int64_t differences;  // differences it had
  int firstByte;  // for data: the first and last offsets that differ,
  int lastByte;   // and how many bytes differ between them
  int bytesDiffering;
  // For data: the bytes each image holds of the sector, as many as its
  // dataSize says, valid only while the visitor runs.
  const unsigned char* dataA;
  const unsigned char* dataB;
};

// Where the disks differ apart from their sectors: their headers, and where
// the tracks lie.
struct ContainerDifferences {
  bool name;
  bool writeProtect;
  bool mediaType;
  bool tableEntries;  // 160 against 164
  bool trackOffsets;  // any table entry
  bool diskSize;      // the size field: padding, or tracks stored apart
};

// The selected disks of a and b.
ContainerDifferences compareContainers(const D88Image& a, const D88Image& b);

enum class DiffEnd {
  compared,   // every track
  failedInA,  // a read of A failed, or A's index found no memory
  failedInB,  // a read of B failed
};

struct DiffOutcome {
  DiffEnd end;
  int error;  // the system's error number, when it failed
};

using DifferenceVisitor = void (*)(void* context, const Difference&);

// The sectors a comparison holds of one track, at most, in A's list and
// B's together (32 MiB): a track of more is compared as far as that, and
// says so (notCompared).
constexpr std::size_t kMostHeldSectors = std::size_t{1} << 21;

// Compares the selected disks of a and b and calls visit with each
// difference in order. It holds, at a time, an index of one track of A and
// of the sectors of that track only in B (16 bytes a sector, mostHeld
// sectors at most), against which B's track is walked, and the data of one
// sector from each image. A track that both tables share with an earlier
// one is not compared again. The comparison ends at the first read that
// fails, after the differences found before it.
DiffOutcome diffDisks(D88Image& a, D88Image& b, DifferenceVisitor visit,
                      void* context, std::size_t mostHeld = kMostHeldSectors);

}  // namespace d88
