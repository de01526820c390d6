// Where the reader has met the sectors of a track, so that the look-ups of a
// run cost one walk of each track. A walk, once made, is kept: the file
// offset of the first header of each ID of its families met on it, and how
// it ended. Its families are the IDs of one N whose C and H some track that
// starts where it does would hold by its place in the table (C the track's
// index halved and H its parity, or, on a one-sided disk, C the index and H
// 0), and the family (C, H, N) of the look-up that made it: a track that
// many table entries share is walked once for all of them. A few walks are
// kept, each in a fixed table of 256 sectors held in the reader, so that a
// reader of ordinary disks allocates nothing; a walk that meets more
// sectors of its families moves its table to the heap and doubles it as it
// fills, up to every ID its families can hold (at most 1.5 MiB). Only when
// no memory is granted does it keep the first ones, and a look-up it cannot
// answer then walks the track again.
#pragma once

#include <cstdint>

#include "d88/d88_layout.h"

namespace d88 {

class IndexedWalk {
 public:
  // The sectors a walk keeps in the reader, in a table of twice as many
  // slots.
  static constexpr int kFixedSectors = 256;

  // The tables and cutShort are set by begin, before any use.
  // cppcheck-suppress uninitMemberVar
  IndexedWalk() = default;
  ~IndexedWalk() { release(); }
  IndexedWalk(const IndexedWalk&) = delete;
  IndexedWalk& operator=(const IndexedWalk&) = delete;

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

  void forget() {
    start = -1;
    release();
  }

  bool cutShort;  // the walk ended where the file does

 private:
  static constexpr int kFixedSlots = 2 * kFixedSectors;
  // Twice the IDs of every family a walk can hold: the 246 places of 164
  // tracks and the look-up's own, each of 256 R.
  static constexpr int kMostSlots = 1 << 17;

  bool isOfFamilies(int c, int h, int n) const;
  static std::uint32_t keyOf(int c, int h, int r);
  int slotOf(std::uint32_t key) const;
  std::uint32_t* keyTable() { return heapKeys != nullptr ? heapKeys : keys; }
  const std::uint32_t* keyTable() const {
    return heapKeys != nullptr ? heapKeys : keys;
  }
  std::int64_t* offsetTable() {
    return heapOffsets != nullptr ? heapOffsets : offsets;
  }
  const std::int64_t* offsetTable() const {
    return heapOffsets != nullptr ? heapOffsets : offsets;
  }
  bool grow();
  void release();

  std::int64_t start = -1;  // the file offset of the track's first header
  SectorId asked{};
  bool complete = true;
  int kept = 0;
  int slots = kFixedSlots;        // a power of two
  int slotBits = 9;               // its logarithm
  unsigned char places[64] = {};  // bit 2C + H, for H 0 or 1
  // Once the walk outgrows the fixed table, null before.
  std::uint32_t* heapKeys = nullptr;
  std::int64_t* heapOffsets = nullptr;
  // Set by begin, so that a reader costs nothing to make.
  std::uint32_t keys[kFixedSlots];  // 0: an empty slot
  std::int64_t offsets[kFixedSlots];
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
