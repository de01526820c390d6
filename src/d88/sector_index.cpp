#include "d88/sector_index.h"

#include <algorithm>

namespace d88 {

void SectorIndex::clear() {
  for (IndexedWalk& walk : walks) forget(&walk);
  next = 0;
}

const IndexedWalk* SectorIndex::find(std::int64_t trackStart,
                                     const SectorId& id) const {
  for (const IndexedWalk& walk : walks)
    if (walk.holds(trackStart, id)) return &walk;
  return nullptr;
}

IndexedWalk* SectorIndex::begin(std::int64_t trackStart, const SectorId& id) {
  IndexedWalk* walk = &walks[next];
  next = (next + 1) % kWalks;
  walk->start = trackStart;
  walk->c = id.c;
  walk->h = id.h;
  walk->n = id.n;
  walk->cutShort = false;
  std::fill(walk->first, walk->first + IndexedWalk::kRecords, -1);
  return walk;
}

bool SectorIndex::canHold(const SectorId& id) {
  const auto isByte = [](int value) { return value >= 0 && value <= 255; };
  return isByte(id.c) && isByte(id.h) && isByte(id.r) && isByte(id.n);
}

}  // namespace d88
