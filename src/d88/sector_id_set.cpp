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

std::uint32_t bucketOf(const SectorId& id) {
  return static_cast<std::uint32_t>(id.c & 0xFF) << 8 |
         static_cast<std::uint32_t>(id.h & 0xFF);
}

std::uint16_t valueOf(const SectorId& id) {
  return static_cast<std::uint16_t>((id.r & 0xFF) << 8 | (id.n & 0xFF));
}

std::uint32_t keyOf(const SectorId& id) {
  return bucketOf(id) << 16 | valueOf(id);
}

bool hasBit(const std::uint64_t* bits, std::uint16_t value) {
  return (bits[value / 64] >> (value % 64) & 1) != 0;
}

constexpr std::size_t arrayBytes(std::uint32_t capacity) {
  return capacity * sizeof(std::uint16_t);
}

}  // namespace

SectorIdSet::~SectorIdSet() {
  clear();
  if (buckets != nullptr) budget->giveBack(tableBytes());
  std::free(buckets);
  std::free(used);
}

std::size_t SectorIdSet::tableBytes() {
  return kBuckets * (sizeof(Bucket) + sizeof(std::uint16_t));
}

Added SectorIdSet::ready() {
  if (buckets != nullptr) return Added::added;
  const std::size_t bytes = tableBytes();
  if (!budget->grant(bytes)) return Added::full;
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
    if (hasBit(bucket->bits, value)) return Added::present;
    bucket->bits[value / 64] |= std::uint64_t{1} << (value % 64);
  } else {
    std::uint16_t* end = bucket->values + bucket->size;
    std::uint16_t* at = std::lower_bound(bucket->values, end, value);
    if (at != end && *at == value) return Added::present;
    const bool unused = bucket->values == nullptr;
    const Added added = addToArray(bucket, value, at);
    if (added != Added::added) return added;
    if (unused) used[usedCount++] = static_cast<std::uint16_t>(index);
  }
  ++bucket->size;
  ++count;
  return Added::added;
}

// Inserts the value at its place, growing the array by a quarter, or once
// the array is full turning it into a bitmap.
Added SectorIdSet::addToArray(Bucket* bucket, std::uint16_t value,
                              std::uint16_t* at) {
  if (bucket->size == kArrayLimit) {
    const Added made = toBitmap(bucket);
    if (made != Added::added) return made;
    bucket->bits[value / 64] |= std::uint64_t{1} << (value % 64);
    return Added::added;
  }
  const auto position = static_cast<std::uint32_t>(at - bucket->values);
  if (bucket->values == nullptr || bucket->size == bucket->capacity) {
    const std::uint32_t capacity =
        std::min(kArrayLimit,
                 std::max<std::uint32_t>(4, bucket->size + bucket->size / 4));
    const std::size_t more =
        arrayBytes(capacity) - arrayBytes(bucket->capacity);
    if (!budget->grant(more)) return Added::full;
    void* grown = std::realloc(bucket->values, arrayBytes(capacity));
    if (grown == nullptr) {
      budget->giveBack(more);
      return Added::outOfMemory;
    }
    bucket->values = static_cast<std::uint16_t*>(grown);
    bucket->capacity = capacity;
  }
  std::uint16_t* place = bucket->values + position;
  std::memmove(place + 1, place,
               (bucket->size - position) * sizeof(std::uint16_t));
  *place = value;
  return Added::added;
}

Added SectorIdSet::toBitmap(Bucket* bucket) {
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
  return std::binary_search(bucket.values, bucket.values + bucket.size, value);
}

bool SectorIdSet::remove(const SectorId& id) {
  if (!contains(id)) return false;
  Bucket& bucket = buckets[bucketOf(id)];
  const std::uint16_t value = valueOf(id);
  if (bucket.bits != nullptr) {
    bucket.bits[value / 64] &= ~(std::uint64_t{1} << (value % 64));
  } else {
    std::uint16_t* end = bucket.values + bucket.size;
    std::uint16_t* at = std::lower_bound(bucket.values, end, value);
    std::memmove(at, at + 1, (end - at - 1) * sizeof(std::uint16_t));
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
    std::free(bucket.bits);
    bucket = Bucket{};
  }
  usedCount = 0;
  count = 0;
}

SectorIdCounts::~SectorIdCounts() { clear(); }

// Linear probing from a multiplicative hash: the slot holding the key, or
// the free slot where it belongs.
SectorIdCounts::Slot* SectorIdCounts::find(std::uint32_t key) const {
  std::uint32_t at = (key * 2654435761u) & (capacity - 1);
  while (slots[at].copies != 0 && slots[at].key != key)
    at = (at + 1) & (capacity - 1);
  return &slots[at];
}

Added SectorIdCounts::grow() {
  const std::uint32_t larger = capacity == 0 ? 64 : 2 * capacity;
  if (!budget->grant(larger * sizeof(Slot))) return Added::full;
  auto* grown = static_cast<Slot*>(std::calloc(larger, sizeof(Slot)));
  if (grown == nullptr) {
    budget->giveBack(larger * sizeof(Slot));
    return Added::outOfMemory;
  }
  Slot* old = slots;
  const std::uint32_t oldCapacity = capacity;
  slots = grown;
  capacity = larger;
  for (std::uint32_t i = 0; i < oldCapacity; ++i)
    if (old[i].copies != 0) *find(old[i].key) = old[i];
  std::free(old);
  budget->giveBack(oldCapacity * sizeof(Slot));
  return Added::added;
}

Added SectorIdCounts::addCopy(const SectorId& id, std::uint32_t known) {
  const std::uint32_t key = keyOf(id);
  Slot* slot = capacity == 0 ? nullptr : find(key);
  if (slot == nullptr || slot->copies == 0) {
    if (2 * (size + 1) > capacity) {
      const Added grown = grow();
      if (grown != Added::added) return grown;
    }
    slot = find(key);
    *slot = {key, known};
    ++size;
  }
  ++slot->copies;
  return Added::added;
}

std::uint32_t SectorIdCounts::copies(const SectorId& id) const {
  return capacity == 0 ? 0 : find(keyOf(id))->copies;
}

void SectorIdCounts::clear() {
  budget->giveBack(capacity * sizeof(Slot));
  std::free(slots);
  slots = nullptr;
  capacity = 0;
  size = 0;
}

}  // namespace d88
