/*
 * Remembers where the headers of recently walked tracks lie. SectorIndex hands out its walks in
 * rotation, and its find picks one that covers an ID. Within a walk the order is begin,
 * addTrackPlace, then note, because note drops headers outside the families known by then.
 */
#include "d88/sector_index.h"

#include <algorithm>

namespace d88 {

void IndexedWalk::begin(std::int64_t trackStart, const SectorId& id) {
  start = trackStart;
  asked = id;
  complete = true;
  cutShort = false;
  kept = 0;
  std::fill(places, places + sizeof places, 0);
  std::fill(keys, keys + kSlots, 0);
}

void IndexedWalk::addTrackPlace(int track) {
  // Track 5 sets bit 5 (C 2, H 1) and bit 10 (C 5, H 0).
  for (const int place : {track, 2 * track})
    if (place < 8 * static_cast<int>(sizeof places))
      places[place / 8] |= static_cast<unsigned char>(1 << place % 8);
}

bool IndexedWalk::isOfFamilies(int c, int h, int n) const {
  if (n != asked.n) return false;
  if (c == asked.c && h == asked.h) return true;
  // With C a byte and H 0 or 1 this is at most 511, the last bit of places.
  const int place = 2 * c + h;
  return h < 2 && (places[place / 8] >> place % 8 & 1) != 0;
}

bool IndexedWalk::covers(std::int64_t trackStart, const SectorId& id) const {
  return start >= 0 && start == trackStart && isOfFamilies(id.c, id.h, id.n);
}

std::uint32_t IndexedWalk::keyOf(int c, int h, int r) {
  // Bit 24 keeps the key of C 0, H 0, R 0 from looking like an empty slot. N is left out, so find
  // relies on covers having checked it.
  return static_cast<std::uint32_t>(c | h << 8 | r << 16 | 1 << 24);
}

// Open addressing: the key's slot, or the empty one where it would go.
int IndexedWalk::slotOf(std::uint32_t key) const {
  // The shift leaves 9 bits, 0 to 511, one for each slot.
  int slot = static_cast<int>((key * 2654435761u) >> 23) % kSlots;
  while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) % kSlots;
  return slot;
}

void IndexedWalk::note(const SectorHeader& header, std::int64_t offset) {
  if (!isOfFamilies(header.c, header.h, header.n)) return;
  const std::uint32_t key = keyOf(header.c, header.h, header.r);
  const int slot = slotOf(key);
  if (keys[slot] == key) return;
  // From here on, an ID not found may still be on the track.
  if (kept == kMostSectors) {
    complete = false;
    return;
  }
  keys[slot] = key;
  offsets[slot] = offset;
  ++kept;
}

std::int64_t IndexedWalk::find(const SectorId& id) const {
  const std::uint32_t key = keyOf(id.c, id.h, id.r);
  const int slot = slotOf(key);
  return keys[slot] == key ? offsets[slot] : -1;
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

IndexedWalk* SectorIndex::begin(std::int64_t trackStart, const SectorId& id) {
  IndexedWalk* walk = &walks[next];
  next = (next + 1) % kWalks;
  walk->begin(trackStart, id);
  return walk;
}

bool SectorIndex::canHold(const SectorId& id) {
  // A larger value would spill into its neighbour in keyOf: C 256 would read as H 1.
  const auto isByte = [](int value) { return value >= 0 && value <= 255; };
  return isByte(id.c) && isByte(id.h) && isByte(id.r) && isByte(id.n);
}

}  // namespace d88
