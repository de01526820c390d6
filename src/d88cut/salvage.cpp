#include "d88cut/salvage.h"

#include <algorithm>
#include <cstring>

namespace {

// The longest share of one sector the plan asks for.
constexpr int kLargestShare = 16 * 1024;

// One dump's copy of the sector being decided.
struct Copy {
  bool whole;
  bool clean;
  bool found;  // some of its data arrived
  d88::SectorHeader header;
  std::int64_t offset;
  int length;  // bytes of it that arrived
  D88Image::StopPoint stop;
  unsigned char bytes[kLargestShare];
};

Copy copies[kMaxDumps];

// Reads the dump's copy of one share, as a run of one sector.
void readCopy(D88Image& dump, int track, const d88::SectorId& id, int share,
              Copy* copy) {
  D88Image::SectorLog log{&copy->header, 1, 0, {}, &copy->offset,
                          &copy->length};
  copy->whole = dump.readSectors(track, id.c, id.h, id.r, id.n, copy->bytes,
                                 share, &log) == share;
  copy->clean = copy->whole && !copy->header.flagged();
  copy->found = log.count > 0;
  copy->stop = log.stop;
}

// The dumps whose copies decide: the clean ones, else the whole ones.
unsigned decidingTier(int dumpCount) {
  unsigned clean = 0;
  unsigned whole = 0;
  for (int i = 0; i < dumpCount; ++i) {
    if (copies[i].clean) clean |= 1u << i;
    if (copies[i].whole) whole |= 1u << i;
  }
  return clean != 0 ? clean : whole;
}

int firstOf(unsigned tier) {
  int first = 0;
  while ((tier & 1u << first) == 0) ++first;
  return first;
}

bool tierAgrees(unsigned tier, int dumpCount, int share) {
  const int first = firstOf(tier);
  for (int i = first + 1; i < dumpCount; ++i)
    if ((tier & 1u << i) != 0 &&
        std::memcmp(copies[i].bytes, copies[first].bytes, share) != 0)
      return false;
  return true;
}

// Logs the copy that reached dest, with the dump it came from.
void logCopy(SalvageLog* log, int from) {
  D88Image::SectorLog& sectors = log->sectors;
  if (sectors.count >= sectors.capacity) return;
  if (sectors.offsets != nullptr)
    sectors.offsets[sectors.count] = copies[from].offset;
  if (sectors.lengths != nullptr)
    sectors.lengths[sectors.count] = copies[from].length;
  log->sources[sectors.count] = from;
  sectors.entries[sectors.count++] = copies[from].header;
}

// Decides one share, and logs the copy taken: true when one was, else the
// log's stop is set. dest receives the taken bytes, or for a sector whole in
// no dump what the first dump's own run leaves there (logged as its run
// would log it).
bool decideShare(D88Image* const* dumps, int dumpCount, int track,
                 const d88::SectorId& id, int share, unsigned char* dest,
                 SalvageLog* log) {
  // The first dump reads over what dest holds, as its own run would.
  std::memcpy(copies[0].bytes, dest, share);
  for (int i = 0; i < dumpCount; ++i)
    readCopy(*dumps[i], track, id, share, &copies[i]);
  const unsigned tier = decidingTier(dumpCount);
  if (tier != 0 && tierAgrees(tier, dumpCount, share)) {
    const int from = firstOf(tier);
    std::memcpy(dest, copies[from].bytes, share);
    logCopy(log, from);
    return true;
  }
  if (tier != 0) {
    log->why = SalvageStop::disagree;
    log->tier = tier;
    log->sectors.stop = {D88Image::RunStop::none, track, id, 0, 0};
    return false;
  }
  log->why = SalvageStop::lost;
  log->sectors.stop = copies[0].stop;
  for (int i = 0; i < dumpCount; ++i) log->dumpStops[i] = copies[i].stop;
  std::memcpy(dest, copies[0].bytes, share);
  if (copies[0].found) logCopy(log, 0);
  return false;
}

}  // namespace

int salvageSectors(D88Image* const* dumps, int dumpCount, int track, int c,
                   int h, int r, int n, unsigned char* dest, int length,
                   SalvageLog* log) {
  log->why = SalvageStop::none;
  log->tier = 0;
  // A size code without a share is no sector of any dump.
  if (n < 0 || n > d88::kLargestSizeCode)
    return dumps[0]->readSectors(track, c, h, r, n, dest, length,
                                 &log->sectors);
  log->sectors.count = 0;
  log->sectors.stop = {};
  int total = 0;
  while (total < length) {
    const int share =
        std::min({d88::nominalSectorLength(n), length - total, kLargestShare});
    if (!decideShare(dumps, dumpCount, track, {c, h, r, n}, share, dest + total,
                     log))
      return total;
    total += share;
    dumps[0]->stepToNextSector(&track, &c, &h, &r);
  }
  return total;
}
