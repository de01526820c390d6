// Sets of sector IDs for the diagnosis of a track, which may hold any number
// of sectors: the IDs of one C and H take two bytes each in a sorted array
// grown by doubling, and never more than 8 KiB (a bitmap of every R and N),
// beside a fixed table of about 1.6 MiB taken at the first ID. Memory comes
// from malloc; a failed allocation is returned, never thrown.
#pragma once

#include <cstdint>

#include "d88/d88_layout.h"

namespace d88 {

class SectorIdSet {
 public:
  SectorIdSet() = default;
  ~SectorIdSet();
  SectorIdSet(const SectorIdSet&) = delete;
  SectorIdSet& operator=(const SectorIdSet&) = delete;

  enum class Added { added, present, outOfMemory };
  Added add(const SectorId& id);
  bool contains(const SectorId& id) const;
  // False when it was not held.
  bool remove(const SectorId& id);
  bool empty() const { return count == 0; }
  // Forgets every ID and gives back what they took.
  void clear();

 private:
  // The IDs of one C and H, by their R and N: a sorted array while few,
  // else a bitmap of every R and N.
  struct Bucket {
    std::uint16_t* values;
    std::uint64_t* bits;
    std::uint32_t size;
    std::uint32_t capacity;
  };
  bool ready();
  bool addToArray(Bucket* bucket, std::uint16_t value, std::uint16_t* at);
  bool toBitmap(Bucket* bucket);

  Bucket* buckets = nullptr;      // one for each C and H
  std::uint16_t* used = nullptr;  // the buckets that have held an ID
  std::uint32_t usedCount = 0;
  std::uint64_t count = 0;
};

// How many copies of each ID there are, for IDs of three copies or more.
class SectorIdCounts {
 public:
  SectorIdCounts() = default;
  ~SectorIdCounts();
  SectorIdCounts(const SectorIdCounts&) = delete;
  SectorIdCounts& operator=(const SectorIdCounts&) = delete;

  // Counts one more copy of an ID that has `known` copies so far when it
  // is not yet counted here. False when memory runs out.
  bool addCopy(const SectorId& id, std::uint32_t known);
  // The copies counted, or 0 for an ID not counted here.
  std::uint32_t copies(const SectorId& id) const;
  void clear();

 private:
  struct Slot {
    std::uint32_t key;
    std::uint32_t copies;  // 0: the slot is free
  };
  Slot* find(std::uint32_t key) const;
  bool grow();

  Slot* slots = nullptr;
  std::uint32_t capacity = 0;  // a power of two
  std::uint32_t size = 0;
};

}  // namespace d88
