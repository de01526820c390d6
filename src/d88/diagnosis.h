// What is wrong with an image, as values: the diagnosis of an image, of its
// selected disk and of each of its tracks, and the look of every sector. It
// decides each problem and each look once; the programs turn them into
// words, JSON or a map. Like the rest of the library it prints nothing and
// throws nothing; memory comes from malloc, and its failure is returned.
//
// A new kind of problem is one ProblemKind value (with its name in
// kindName), one row in each program's table of words, and one row in the
// diagnosis test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d88/d88_image.h"
#include "d88/d88_layout.h"
#include "d88/data_identity.h"
#include "d88/sector_id_set.h"

namespace d88 {

enum class ProblemKind {
  // The image's.
  moreDisks,      // a 65th disk follows the 64 indexed: offset
  trailingBytes,  // bytes after the last disk hold none: offset, length
  // The selected disk's.
  sizeBelowHeader,  // the size field is no size: size, taken
  sizePastFileEnd,  // the file is truncated: size, fileBytes, tracks
  tracksPastSize,   // table entries past the disk's size: tracks
  unknownMedia,     // a media byte of no known medium: mediaType
  unformatted,      // the table names no track at all
  missingTrack,     // no track below the highest one: track, entry
  blank,            // every byte of every sector's data is one value: filler
  // A double-density media byte on a disk with a track that holds more than
  // such a track can: mediaType, track (the fullest), trackBytes.
  mediaMismatch,
  // A track's.
  missingRecord,  // records 1 to the count that no sector carries: first, last
  duplicateId,    // several sectors with one ID: id, copies
  // More IDs than the diagnosis tells apart within its memory: ids, those
  // it did; a later sector of an ID past those is not told a duplicate.
  idsNotTracked,
  shortData,      // data shorter than the size code says: id, dataSize, nominal
  longData,       // and longer: id, dataSize, nominal
  countMismatch,  // sector counts other than the sectors found: counts, found
  pastExtent,     // a header would end past the track's end: offset
  truncated,      // the file ends inside the track: offset
  outOfPlace,     // sectors with another track's C and H: sectors
};

// The kind's stable name, as JSON gives it: "more-disks", "short-data", ...
const char* kindName(ProblemKind kind);

// Track indexes, 0 to 163.
class TrackSet {
 public:
  void add(int track) { words[track / 64] |= std::uint64_t{1} << track % 64; }
  bool has(int track) const {
    return (words[track / 64] >> track % 64 & 1) != 0;
  }
  bool empty() const { return (words[0] | words[1] | words[2]) == 0; }

 private:
  std::uint64_t words[3] = {};
};

constexpr int kCountsTold = 8;  // enough to tell what went wrong

// One problem: its kind, where it lies, and its numbers; each member is
// set for the kinds its comment names, and zero for the others.
struct Problem {
  ProblemKind kind;
  int track;            // the track concerned; -1 for the image and a disk
  std::int64_t offset;  // moreDisks, trailingBytes, pastExtent, truncated
  std::int64_t length;  // trailingBytes
  std::uint32_t size;   // sizeBelowHeader, sizePastFileEnd: the size field
  std::int64_t taken;   // sizeBelowHeader: the size the disk is taken to have
  std::int64_t fileBytes;  // sizePastFileEnd: the bytes of the disk there are
  // sizePastFileEnd: the tracks whose first header lies past the file's end;
  // tracksPastSize: those whose entry lies past the disk's size.
  TrackSet tracks;
  std::uint32_t entry;      // missingTrack: the table entry
  int mediaType;            // unknownMedia, mediaMismatch
  int filler;               // blank
  std::int64_t trackBytes;  // mediaMismatch: the track's sector data, in all
  int first, last;          // missingRecord: the records from first to last
  SectorId id;              // duplicateId, shortData, longData
  std::int64_t copies;      // duplicateId
  std::int64_t ids;         // idsNotTracked
  int dataSize;             // shortData, longData
  int nominal;              // shortData, longData
  // countMismatch: the first distinct counts the headers give, the sectors
  // found, and whether a count was stored byte-swapped.
  int counts[kCountsTold];
  int countsTold;
  std::int64_t found;
  bool byteSwapped;
  std::int64_t sectors;  // outOfPlace
};

using ProblemVisitor = void (*)(void* context, const Problem& problem);

// The image's problems: more disks than the index holds, or bytes after
// its disks. At most one.
void diagnoseImage(const D88Image& image, ProblemVisitor visit, void* context);

// The selected disk's problems: its size field, its table's entries past
// the size, its media byte, a table without tracks, then each missing track
// by index.
void diagnoseDisk(const D88Image& image, ProblemVisitor visit, void* context);

// What the selected disk's data digests show of it: a disk blank but for
// one filler value, as formatted and never written; a media byte that its
// tracks belie.
void diagnoseDiskData(const D88Image& image, const DiskDigests& digests,
                      ProblemVisitor visit, void* context);

// A track the table names whose first header lies past the end of the
// file: lost to a truncated image, told with the disk (sizePastFileEnd)
// rather than track by track.
bool liesPastFileEnd(const D88Image& image, int track);

// The first track of the selected disk whose entry is that of the track,
// when it is an earlier one, else -1: such a track is not walked again.
int firstWithEntry(const D88Image& image, int track);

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

// What one walk of a track found, beside its problems.
struct TrackFacts {
  int track;
  D88Image::Walk walk;
  SectorHeader first;  // the first sector's header, when there is one
  int lowR, highR;     // over the sectors walked
  int lowN, highN;
  std::int64_t flagged;  // sectors with a deleted-data mark or a status
  std::int64_t strays;   // sectors out of place
  std::int64_t copies;   // sectors with the ID of an earlier one
  // The IDs told apart when the diagnosis's memory ran short of a track's
  // IDs, or 0 when every ID was.
  std::int64_t idsTracked;
};

// Each sector as a walk meets it, where it starts in the file and its look.
using SectorLookVisitor = void (*)(void* context, const SectorHeader& header,
                                   std::int64_t offset, SectorLook look);

// The diagnosis of one track at a time. Its memory grows with the IDs of a
// track (see sector_id_set.h), never with its sectors, up to kIdMemory, and
// is kept from track to track; a track with no duplicate ID or wrong data
// size is walked once, another once more for each. Past kIdMemory the IDs
// of a track that are new are not told apart, and its problems say so
// (idsNotTracked).
class TrackDiagnosis {
 public:
  static constexpr std::size_t kIdMemory = std::size_t{48} << 20;

  explicit TrackDiagnosis(std::size_t idMemory = kIdMemory)
      : budget(idMemory) {}
  TrackDiagnosis(const TrackDiagnosis&) = delete;
  TrackDiagnosis& operator=(const TrackDiagnosis&) = delete;

  // Walks the track of the image's selected disk, handing each sector and
  // its look to visit (when not null) as the walk meets it. False when
  // memory ran out; the walk then ended at that sector.
  bool examine(D88Image& image, int track, SectorLookVisitor visit,
               void* context);

  // What the last examine found.
  const TrackFacts& facts() const { return found; }

  // Walks a track examined before once more, handing each sector and its
  // look to visit as examine did; a track without copies is walked without
  // gathering its IDs. False when memory ran out.
  bool looks(D88Image& image, const TrackFacts& facts, SectorLookVisitor visit,
             void* context);

  // Hands each problem of the track last examined to visit, in this order:
  // missing records, duplicate IDs (at the first copy of each), the IDs not
  // told apart, short and
  // long data in stored order, the count mismatch, how the walk ended
  // (pastExtent, truncated), sectors out of place. Once after each
  // examine. False when memory ran out; some problems are then not told.
  bool problems(D88Image& image, ProblemVisitor visit, void* context);

  // Gives back the memory the IDs of the last track examined took.
  void release();

 private:
  bool take(const SectorHeader& header, SectorLook* look);
  void noteCount(int count);
  int countedRecords() const;
  void missingRecords(ProblemVisitor visit, void* context) const;
  bool duplicates(D88Image& image, ProblemVisitor visit, void* context);
  void idsNotTracked(ProblemVisitor visit, void* context) const;
  void noteFull();
  void dataSizes(D88Image& image, ProblemVisitor visit, void* context);
  void countMismatch(ProblemVisitor visit, void* context) const;
  void walkEnd(ProblemVisitor visit, void* context) const;
  void strays(ProblemVisitor visit, void* context) const;

  TrackFacts found{};
  int mediaType = 0;
  bool carried[256] = {};
  int counts[kCountsTold] = {};
  int countsTold = 0;
  std::int64_t wrongSizes = 0;
  IdBudget budget;            // of the three below
  SectorIdSet seen{&budget};  // every ID of the track
  // Those of two copies or more, with how many copies after the first.
  SectorIdSet repeated{&budget, SectorIdSet::Counting::yes};
};

}  // namespace d88
