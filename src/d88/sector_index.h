// Where the reader has met the sectors of a track, so that the look-ups of a
// run cost one walk of each track. A walk, once made, is kept: the file
// offset of the first header of each ID of its families met on it, and how
// it ended. Its families are the IDs of one N whose C and H some track that
// starts where it does would hold by its place in the table (C the track's
// index halved and H its parity, or, on a one-sided disk, C the index and H
// 0), and the family (C, H, N) of the look-up that made it: a track that
// many table entries share is walked once for all of them. A few walks are
// kept, each in a fixed table, so the reader still allocates nothing; a walk
// that meets more sectors of its families than its table holds keeps the
// first ones, and a look-up it cannot answer walks the track again.
#pragma once

#include <cstdint>

#include "d88/d88_layout.h"

namespace d88 {

class IndexedWalk {
 public:
  // The sectors a walk keeps, at most, in a table of twice as many slots.
  static constexpr int kMostSectors = 256;

  // Starts an empty walk of the track at trackStart for the look-up's ID.
  void begin(std::int64_t trackStart, const SectorId& asked);

  // Adds the families of a track of the table that starts where the walk does.
  void addTrackPlace(int track);

  // Whether the walk is of the track at trackStart and the ID of its families.
  bool covers(std::int64_t trackStart, const SectorId& id) const;

  // Keeps where the header lies, when it is of the walk's families and its ID
  // has not been met before.
  void note(const SectorHeader& header, std::int64_t offset);

  // Where the first header with the ID lies, or -1 when the walk kept none.
  std::int64_t find(const SectorId& id) const;

  // Whether every header of its families that the walk met was kept, so that
  // an ID it did not keep is not on the track.
  bool isComplete() const { return complete; }

  void forget() { start = -1; }

  bool cutShort;  // the walk ended where the file does

 private:
  static constexpr int kSlots = 2 * kMostSectors;

  bool isOfFamilies(int c, int h, int n) const;
  static std::uint32_t keyOf(int c, int h, int r);
  int slotOf(std::uint32_t key) const;

  std::int64_t start = -1;  // the file offset of the track's first header
  SectorId asked{};
  bool complete = true;
  int kept = 0;
  unsigned char places[64] = {};  // bit 2C + H, for H 0 or 1
  // Set by begin, so that a reader costs nothing to make.
  std::uint32_t keys[kSlots];  // 0: an empty slot
  std::int64_t offsets[kSlots];
};

class SectorIndex {
 public:
  static constexpr int kWalks = 4;

  void clear();

  // The walk kept of the track at trackStart that covers the ID, or null.
  const IndexedWalk* find(std::int64_t trackStart, const SectorId& id) const;

  // An empty walk, in place of the one kept longest.
  IndexedWalk* begin(std::int64_t trackStart, const SectorId& id);

  // Whether each byte of the ID is one a header can hold.
  static bool canHold(const SectorId& id);

 private:
  IndexedWalk walks[kWalks];
  int next = 0;
};

}  // namespace d88
