/*
 * Files each sector ID in two steps: C and H pick one of 65,536 buckets, and R and N make the
 * 16-bit value kept there. The first add takes the bucket table, and from then on a bucket moves
 * from a sorted array to a bitmap as it fills, going back only through clear. Memory is asked of
 * the shared budget before it is allocated and handed back when the allocation fails, so the
 * budget must outlive the set. A list of the buckets taken into use spares clear a pass over the
 * whole table.
 */
#include "d88/sector_id_set.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace d88 {

namespace {

constexpr std::uint32_t kBuckets = 1u << 16;
// A sorted array of this many values takes as much as a bitmap.
constexpr std::uint32_t kArrayLimit = 4096;
constexpr std::uint32_t kBitmapWords = (1u << 16) / 64;
constexpr std::size_t kBitmapBytes = kBitmapWords * sizeof(std::uint64_t);

// Only the low byte of C and H counts. C 2 and H 1 give bucket 2 * 256 + 1 = 513.
std::uint32_t bucketOf(const SectorId& id) {
  return static_cast<std::uint32_t>(id.c & 0xFF) << 8 |
         static_cast<std::uint32_t>(id.h & 0xFF);
}

// R lies in the high byte, so a bucket's array is sorted by R, then N. R 5 and N 1 give 1281,
// which in a bitmap is bit 1 of word 20.
std::uint16_t valueOf(const SectorId& id) {
  return static_cast<std::uint16_t>((id.r & 0xFF) << 8 | (id.n & 0xFF));
}

bool hasBit(const std::uint64_t* bits, std::uint16_t value) {
  return (bits[value / 64] >> (value % 64) & 1) != 0;
}

}  // namespace

SectorIdSet::~SectorIdSet() {
  // Must come before the table is freed, since clear reaches the buckets through it and through
  // the list of used ones.
  clear();
  if (buckets != nullptr) budget->giveBack(tableBytes());
  std::free(buckets);
  std::free(used);
}

// What an array of this capacity is charged to the budget: for 4 values 8 bytes, or 24 in a
// counted set. Growing, converting and clearing all reckon with it, so that what is given back
// equals what was granted.
std::size_t SectorIdSet::arrayBytes(std::uint32_t capacity) const {
  return capacity *
         (sizeof(std::uint16_t) + (counted ? sizeof(std::uint32_t) : 0));
}

// A counted set keeps every count: it never turns to a bitmap.
std::uint32_t SectorIdSet::arrayLimit() const {
  return counted ? kBuckets : kArrayLimit;
}

std::size_t SectorIdSet::tableBytes() {
  return kBuckets * (sizeof(Bucket) + sizeof(std::uint16_t));
}

// Takes the table on the first call and does nothing later. When either allocation fails both
// pointers go back to null, so the next add tries afresh and a table that is there has its list
// beside it.
Added SectorIdSet::ready() {
  if (buckets != nullptr) return Added::added;
  const std::size_t bytes = tableBytes();
  if (!budget->grant(bytes)) return Added::full;
  // The zeros matter: add takes null values and null bits to mean a bucket not yet in use.
  buckets = static_cast<Bucket*>(std::calloc(kBuckets, sizeof(Bucket)));
  used = static_cast<std::uint16_t*>(
      std::malloc(kBuckets * sizeof(std::uint16_t)));
  if (buckets != nullptr && used != nullptr) return Added::added;
  std::free(buckets);
  std::free(used);
  buckets = nullptr;
  used = nullptr;
  budget->giveBack(bytes);
  return Added::outOfMemory;
}

Added SectorIdSet::add(const SectorId& id) {
  const Added readied = ready();
  if (readied != Added::added) return readied;
  const std::uint32_t index = bucketOf(id);
  Bucket* bucket = &buckets[index];
  const std::uint16_t value = valueOf(id);
  if (bucket->bits != nullptr) {
    // A bucket with a bitmap belongs to an uncounted set, so there is no count to raise.
    if (hasBit(bucket->bits, value)) return Added::present;
    bucket->bits[value / 64] |= std::uint64_t{1} << (value % 64);
  } else {
    std::uint16_t* end = bucket->values + bucket->size;
    std::uint16_t* at = std::lower_bound(bucket->values, end, value);
    if (at != end && *at == value) {
      if (counted) ++bucket->counts[at - bucket->values];
      return Added::present;
    }
    // Asked before addToArray, which sets the pointer. Removing IDs leaves the array in place, so
    // a bucket emptied and filled again is not listed twice.
    const bool unused = bucket->values == nullptr;
    const Added added = addToArray(bucket, value, at);
    if (added != Added::added) return added;
    if (unused) used[usedCount++] = static_cast<std::uint16_t>(index);
  }
  // Reached only for a value that was not held, in either form; addToArray and toBitmap leave the
  // size to this line.
  ++bucket->size;
  ++count;
  return Added::added;
}

// Inserts the value at its place, growing the array by a quarter, or once
// the array is full turning it into a bitmap.
Added SectorIdSet::addToArray(Bucket* bucket, std::uint16_t value,
                              std::uint16_t* at) {
  // The 4097th value of an uncounted bucket brings the bitmap. The array is freed on the way, so
  // `at` must not be used after it.
  if (bucket->size == kArrayLimit && !counted) {
    const Added made = toBitmap(bucket);
    if (made != Added::added) return made;
    bucket->bits[value / 64] |= std::uint64_t{1} << (value % 64);
    return Added::added;
  }
  // Kept as an index because growArray may move the array and leave `at` dangling.
  const auto position = static_cast<std::uint32_t>(at - bucket->values);
  if (bucket->values == nullptr || bucket->size == bucket->capacity) {
    const Added grown = growArray(bucket);
    if (grown != Added::added) return grown;
  }
  const std::uint32_t after = bucket->size - position;
  std::uint16_t* place = bucket->values + position;
  std::memmove(place + 1, place, after * sizeof(std::uint16_t));
  *place = value;
  if (!counted) return Added::added;
  std::uint32_t* count = bucket->counts + position;
  // The counts shift in step with the values, so that both arrays share one index.
  std::memmove(count + 1, count, after * sizeof(std::uint32_t));
  *count = 1;
  return Added::added;
}

// A quarter more room in the bucket's arrays.
Added SectorIdSet::growArray(Bucket* bucket) {
  // A size of 0 gives 4, 4 gives 5, 100 gives 125, and 4000 is held to 4096 in an uncounted set.
  // From 4 on a quarter is at least 1, so there is always room for one more value.
  const std::uint32_t capacity =
      std::min(arrayLimit(),
               std::max<std::uint32_t>(4, bucket->size + bucket->size / 4));
  const std::size_t more = arrayBytes(capacity) - arrayBytes(bucket->capacity);
  if (!budget->grant(more)) return Added::full;
  void* values = std::realloc(bucket->values, capacity * sizeof(std::uint16_t));
  if (values != nullptr) bucket->values = static_cast<std::uint16_t*>(values);
  void* counts =
      counted ? std::realloc(bucket->counts, capacity * sizeof(std::uint32_t))
              : nullptr;
  if (counts != nullptr) bucket->counts = static_cast<std::uint32_t*>(counts);
  if (values == nullptr || (counted && counts == nullptr)) {
    budget->giveBack(more);
    return Added::outOfMemory;
  }
  bucket->capacity = capacity;
  return Added::added;
}

Added SectorIdSet::toBitmap(Bucket* bucket) {
  // The array is still charged at this point, so the budget needs 8 KiB to spare for a moment,
  // although the full array of 4096 values gives the same amount back below.
  if (!budget->grant(kBitmapBytes)) return Added::full;
  auto* bits = static_cast<std::uint64_t*>(
      std::calloc(kBitmapWords, sizeof(std::uint64_t)));
  if (bits == nullptr) {
    budget->giveBack(kBitmapBytes);
    return Added::outOfMemory;
  }
  for (std::uint32_t i = 0; i < bucket->size; ++i)
    bits[bucket->values[i] / 64] |= std::uint64_t{1}
                                    << (bucket->values[i] % 64);
  std::free(bucket->values);
  budget->giveBack(arrayBytes(bucket->capacity));
  bucket->values = nullptr;
  bucket->capacity = 0;
  bucket->bits = bits;
  return Added::added;
}

bool SectorIdSet::contains(const SectorId& id) const {
  if (buckets == nullptr) return false;
  const Bucket& bucket = buckets[bucketOf(id)];
  const std::uint16_t value = valueOf(id);
  if (bucket.bits != nullptr) return hasBit(bucket.bits, value);
  // A bucket not in use has size 0, an empty range in which nothing is found.
  return std::binary_search(bucket.values, bucket.values + bucket.size, value);
}

// An uncounted set answers 0 even for an ID it holds. A counted one has no bitmaps, so the arrays
// are searched at once.
std::uint32_t SectorIdSet::timesAdded(const SectorId& id) const {
  if (buckets == nullptr || !counted) return 0;
  const Bucket& bucket = buckets[bucketOf(id)];
  const std::uint16_t value = valueOf(id);
  const std::uint16_t* begin = bucket.values;
  const std::uint16_t* end = begin + bucket.size;
  const std::uint16_t* at = std::lower_bound(begin, end, value);
  return at != end && *at == value ? bucket.counts[at - begin] : 0;
}

// Drops the ID whatever its count, and adding it again starts from 1. The bucket keeps its
// capacity, or its bitmap, however few values remain.
bool SectorIdSet::remove(const SectorId& id) {
  if (!contains(id)) return false;
  Bucket& bucket = buckets[bucketOf(id)];
  const std::uint16_t value = valueOf(id);
  if (bucket.bits != nullptr) {
    bucket.bits[value / 64] &= ~(std::uint64_t{1} << (value % 64));
  } else {
    std::uint16_t* end = bucket.values + bucket.size;
    std::uint16_t* at = std::lower_bound(bucket.values, end, value);
    const auto position = at - bucket.values;
    // At least 0, because contains has found the value and `at` therefore points to it.
    const auto after = static_cast<std::size_t>(end - at - 1);
    std::memmove(at, at + 1, after * sizeof(std::uint16_t));
    if (counted) {
      std::uint32_t* count = bucket.counts + position;
      std::memmove(count, count + 1, after * sizeof(std::uint32_t));
    }
  }
  --bucket.size;
  --count;
  return true;
}

void SectorIdSet::clear() {
  for (std::uint32_t i = 0; i < usedCount; ++i) {
    Bucket& bucket = buckets[used[i]];
    budget->giveBack(bucket.bits != nullptr ? kBitmapBytes
                                            : arrayBytes(bucket.capacity));
    std::free(bucket.values);
    std::free(bucket.counts);
    std::free(bucket.bits);
    // Back to null pointers, so that the next add lists the bucket again. The table itself stays,
    // and stays charged, until the set is destroyed.
    bucket = Bucket{};
  }
  usedCount = 0;
  count = 0;
}

}  // namespace d88
