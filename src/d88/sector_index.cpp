/*
 * Remembers where the headers met on a track lie, in a hash table for each walk. A walk is begun
 * through the index, told the places of the tracks that share its start, and then given each
 * header through note; places come first, since note drops a header of no known family. Later
 * look-ups ask the index for a walk that covers their ID and then that walk for the offset. An
 * offset of -1 rules the ID out only if the walk is complete.
 */
#include "d88/sector_index.h"

#include <algorithm>
#include <cstdlib>

namespace d88 {

void IndexedWalk::begin(std::int64_t trackStart, const SectorId& id) {
  start = trackStart;
  asked = id;
  complete = true;
  cutShort = false;
  kept = 0;
  release();
  std::fill(places, places + sizeof places, 0);
  // The offsets need no clearing, as they are read only beside a matching key.
  std::fill(keys, keys + kFixedSlots, 0);
}

void IndexedWalk::release() {
  std::free(heapKeys);
  std::free(heapOffsets);
  heapKeys = nullptr;
  heapOffsets = nullptr;
  slots = kFixedSlots;
  slotBits = 9;
}

// Doubles the table, on the heap, with what it holds; false when no memory
// is granted, and the table is then as it was.
bool IndexedWalk::grow() {
  if (slots == kMostSlots) return false;
  const int larger = 2 * slots;
  auto* newKeys = static_cast<std::uint32_t*>(
      std::calloc(static_cast<std::size_t>(larger), sizeof(std::uint32_t)));
  auto* newOffsets = static_cast<std::int64_t*>(
      std::malloc(static_cast<std::size_t>(larger) * sizeof(std::int64_t)));
  if (newKeys == nullptr || newOffsets == nullptr) {
    std::free(newKeys);
    std::free(newOffsets);
    return false;
  }
  const std::uint32_t* oldKeys = keyTable();
  const std::int64_t* oldOffsets = offsetTable();
  const int oldSlots = slots;
  std::uint32_t* movedKeys = heapKeys;
  std::int64_t* movedOffsets = heapOffsets;
  heapKeys = newKeys;
  heapOffsets = newOffsets;
  // The new size and its logarithm must be set before the keys move, because slotOf works on the
  // current table. Each key gets a new slot, as one more bit of its hash now counts.
  slots = larger;
  ++slotBits;
  for (int slot = 0; slot < oldSlots; ++slot) {
    if (oldKeys[slot] == 0) continue;
    const int to = slotOf(oldKeys[slot]);
    heapKeys[to] = oldKeys[slot];
    heapOffsets[to] = oldOffsets[slot];
  }
  // Null at the first growth, when the old table is the fixed one.
  std::free(movedKeys);
  std::free(movedOffsets);
  return true;
}

// Track 37 sets place 37, which is C 18 and H 1, and place 74, which is C 37 and H 0.
void IndexedWalk::addTrackPlace(int track) {
  for (const int place : {track, 2 * track})
    if (place < 8 * static_cast<int>(sizeof places))
      places[place / 8] |= static_cast<unsigned char>(1 << place % 8);
}

bool IndexedWalk::isOfFamilies(int c, int h, int n) const {
  if (n != asked.n) return false;
  if (c == asked.c && h == asked.h) return true;
  const int place = 2 * c + h;
  // Without the test of H, C 9 and H 2 would pass for place 20, which is C 10 and H 0.
  return h < 2 && (places[place / 8] >> place % 8 & 1) != 0;
}

bool IndexedWalk::covers(std::int64_t trackStart, const SectorId& id) const {
  return start >= 0 && start == trackStart && isOfFamilies(id.c, id.h, id.n);
}

// Bit 24 keeps the key of C 0, H 0, R 0 from being 0, the mark of an empty slot. N is left out
// because a walk holds a single N. C 18, H 1, R 5 give 0x01050112.
std::uint32_t IndexedWalk::keyOf(int c, int h, int r) {
  return static_cast<std::uint32_t>(c | h << 8 | r << 16 | 1 << 24);
}

// Open addressing from the high bits of a multiplicative hash: the key's
// slot, or the empty one where it would go.
int IndexedWalk::slotOf(std::uint32_t key) const {
  // The search ends because note keeps the table at most half full, so an empty slot is always
  // met.
  const std::uint32_t* table = keyTable();
  const int mask = slots - 1;
  int slot = static_cast<int>((key * 2654435761u) >> (32 - slotBits));
  while (table[slot] != 0 && table[slot] != key) slot = (slot + 1) & mask;
  return slot;
}

void IndexedWalk::note(const SectorHeader& header, std::int64_t offset) {
  if (!isOfFamilies(header.c, header.h, header.n)) return;
  const std::uint32_t key = keyOf(header.c, header.h, header.r);
  int slot = slotOf(key);
  if (keyTable()[slot] == key || !complete) return;
  // With 512 slots the 257th ID makes the table grow, and its slot must then be sought again.
  if (2 * (kept + 1) > slots) {
    if (!grow()) {
      complete = false;
      return;
    }
    slot = slotOf(key);
  }
  keyTable()[slot] = key;
  offsetTable()[slot] = offset;
  ++kept;
}

// Does not look at N or the track, so ask only for an ID that covers has accepted.
std::int64_t IndexedWalk::find(const SectorId& id) const {
  const std::uint32_t key = keyOf(id.c, id.h, id.r);
  const int slot = slotOf(key);
  return keyTable()[slot] == key ? offsetTable()[slot] : -1;
}

void SectorIndex::clear() {
  for (IndexedWalk& walk : walks) walk.forget();
  next = 0;
}

const IndexedWalk* SectorIndex::find(std::int64_t trackStart,
                                     const SectorId& id) const {
  for (const IndexedWalk& walk : walks)
    if (walk.covers(trackStart, id)) return &walk;
  return nullptr;
}

// Walks are replaced in turn, so a pointer got earlier shows another track once its place comes
// round again, four calls later.
IndexedWalk* SectorIndex::begin(std::int64_t trackStart, const SectorId& id) {
  IndexedWalk* walk = &walks[next];
  next = (next + 1) % kWalks;
  walk->begin(trackStart, id);
  return walk;
}

// A larger value would spill into its neighbour's bits in keyOf: C 256 and H 0 would give the key
// of C 0 and H 1.
bool SectorIndex::canHold(const SectorId& id) {
  const auto isByte = [](int value) { return value >= 0 && value <= 255; };
  return isByte(id.c) && isByte(id.h) && isByte(id.r) && isByte(id.n);
}

}  // namespace d88
