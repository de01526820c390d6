// Sets of sector IDs for the diagnosis of a track, which may hold any number
// of sectors: the IDs of one C and H take two bytes each in a sorted array
// grown by a quarter, and never more than 8 KiB (a bitmap of every R and N),
// beside a fixed table of about 2.2 MiB taken at the first ID. A counted
// set also counts how often each ID was added, in four bytes more an ID,
// and never turns to a bitmap. Memory comes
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
  enum class Counting { no, yes };
  explicit SectorIdSet(IdBudget* budget, Counting counting = Counting::no)
      : budget(budget), counted(counting == Counting::yes) {}
  ~SectorIdSet();
  SectorIdSet(const SectorIdSet&) = delete;
  SectorIdSet& operator=(const SectorIdSet&) = delete;

  using Added = d88::Added;
  // In a counted set, an ID added again is counted once more.
  Added add(const SectorId& id);
  bool contains(const SectorId& id) const;
  // How often a counted set was given the ID; 0 when it does not hold it.
  std::uint32_t timesAdded(const SectorId& id) const;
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
  // else a bitmap of every R and N; in a counted set, each value's count
  // beside it.
  struct Bucket {
    std::uint16_t* values;
    std::uint32_t* counts;
    std::uint64_t* bits;
    std::uint32_t size;
    std::uint32_t capacity;
  };
  Added ready();
  Added addToArray(Bucket* bucket, std::uint16_t value, std::uint16_t* at);
  Added growArray(Bucket* bucket);
  Added toBitmap(Bucket* bucket);
  std::size_t arrayBytes(std::uint32_t capacity) const;
  std::uint32_t arrayLimit() const;

  IdBudget* budget;
  bool counted;
  Bucket* buckets = nullptr;      // one for each C and H
  std::uint16_t* used = nullptr;  // the buckets that have held an ID
  std::uint32_t usedCount = 0;
  std::uint64_t count = 0;
};

}  // namespace d88
