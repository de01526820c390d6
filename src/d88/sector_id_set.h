// Sets of sector IDs for the diagnosis of a track, which may hold any number
// of sectors: the IDs of one C and H take two bytes each in a sorted array
// grown by a quarter, and never more than 8 KiB (a bitmap of every R and N),
// beside a fixed table of about 1.1 MiB taken at the first ID. Memory comes
// from malloc, within a budget the sets of one diagnosis share; a failed
// allocation is returned, never thrown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d88/d88_layout.h"

namespace d88 {

// The bytes some sets may take together.
class IdBudget {
 public:
  explicit IdBudget(std::size_t limit) : limit(limit) {}
  // False, granting nothing, when the bytes would pass the limit.
  bool grant(std::size_t bytes) {
    if (bytes > limit - used) return false;
    used += bytes;
    return true;
  }
  void giveBack(std::size_t bytes) { used -= bytes; }

 private:
  std::size_t limit;
  std::size_t used = 0;
};

// What adding an ID did: `full` when the budget grants no more.
enum class Added { added, present, full, outOfMemory };

class SectorIdSet {
 public:
  explicit SectorIdSet(IdBudget* budget) : budget(budget) {}
  ~SectorIdSet();
  SectorIdSet(const SectorIdSet&) = delete;
  SectorIdSet& operator=(const SectorIdSet&) = delete;

  using Added = d88::Added;
  Added add(const SectorId& id);
  bool contains(const SectorId& id) const;
  // False when it was not held.
  bool remove(const SectorId& id);
  bool empty() const { return count == 0; }
  std::uint64_t size() const { return count; }
  // The table taken at the first ID.
  static std::size_t tableBytes();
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
  Added ready();
  Added addToArray(Bucket* bucket, std::uint16_t value, std::uint16_t* at);
  Added toBitmap(Bucket* bucket);

  IdBudget* budget;
  Bucket* buckets = nullptr;      // one for each C and H
  std::uint16_t* used = nullptr;  // the buckets that have held an ID
  std::uint32_t usedCount = 0;
  std::uint64_t count = 0;
};

// How many copies of each ID there are, for IDs of three copies or more.
class SectorIdCounts {
 public:
  explicit SectorIdCounts(IdBudget* budget) : budget(budget) {}
  ~SectorIdCounts();
  SectorIdCounts(const SectorIdCounts&) = delete;
  SectorIdCounts& operator=(const SectorIdCounts&) = delete;

  // Counts one more copy of an ID that has `known` copies so far when it
  // is not yet counted here: added, or full or outOfMemory when it was not
  // counted.
  Added addCopy(const SectorId& id, std::uint32_t known);
  // The copies counted, or 0 for an ID not counted here.
  std::uint32_t copies(const SectorId& id) const;
  void clear();

 private:
  struct Slot {
    std::uint32_t key;
    std::uint32_t copies;  // 0: the slot is free
  };
  Slot* find(std::uint32_t key) const;
  Added grow();

  IdBudget* budget;
  Slot* slots = nullptr;
  std::uint32_t capacity = 0;  // a power of two
  std::uint32_t size = 0;
};

}  // namespace d88
