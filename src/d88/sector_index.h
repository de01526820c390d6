// Where the reader has met the sectors of a track: for a family of IDs (one
// C, H and N), the file offset of the first header of each R on one walk of
// the track, and how that walk ended. A fixed number of walks is kept, each a
// fixed table, so that the look-ups of a run cost one walk of each track and
// family they ask for, however many sectors the track holds, and the reader
// still allocates nothing.
#pragma once

#include <cstdint>

#include "d88/d88_layout.h"

namespace d88 {

struct IndexedWalk {
  static constexpr int kRecords = 256;

  std::int64_t start;  // the file offset of the track's first header; -1: none
  int c, h, n;
  bool cutShort;  // the walk ended where the file does
  std::int64_t
      first[kRecords];  // by R; -1 where no header of the family has it

  bool holds(std::int64_t trackStart, const SectorId& id) const {
    return start == trackStart && c == id.c && h == id.h && n == id.n;
  }

  // Keeps where the header lies when it is of the family and its R has not
  // been met before.
  void note(const SectorHeader& header, std::int64_t offset) {
    if (header.c == c && header.h == h && header.n == n && first[header.r] < 0)
      first[header.r] = offset;
  }
};

class SectorIndex {
 public:
  // The reader keeps as many walks as a run of the tool reads tracks.
  static constexpr int kWalks = 8;

  SectorIndex() { clear(); }

  void clear();

  // The walk of the track at trackStart kept for the ID's family, or null.
  const IndexedWalk* find(std::int64_t trackStart, const SectorId& id) const;

  // An empty walk for the ID's family, in place of the walk kept longest.
  IndexedWalk* begin(std::int64_t trackStart, const SectorId& id);

  // Drops a walk that is not to be kept (one that met a failing read).
  static void forget(IndexedWalk* walk) { walk->start = -1; }

  // Whether each byte of the ID is one a header can hold.
  static bool canHold(const SectorId& id);

 private:
  IndexedWalk walks[kWalks];
  int next;
};

}  // namespace d88
