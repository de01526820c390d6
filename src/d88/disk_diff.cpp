#include "d88/disk_diff.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "d88/diagnosis.h"

namespace d88 {
namespace {

// Items of a trivially copyable type in a block from malloc, freed with it.
template <typename T>
class Block {
 public:
  Block() = default;
  ~Block() { std::free(items); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  // Room for count items, the first ones kept; false when no memory is
  // granted, and the block is then as it was.
  bool reserve(std::size_t count) {
    if (count <= capacity) return true;
    const std::size_t grown = std::max(count, 2 * capacity);
    void* larger = std::realloc(items, grown * sizeof(T));
    if (larger == nullptr) return false;
    items = static_cast<T*>(larger);
    capacity = grown;
    return true;
  }

  T* items = nullptr;

 private:
  std::size_t capacity = 0;
};

// A sector of one image's track: its ID, where its header lies, from the
// start of its disk, and its rank among the track's sectors with that ID;
// 16 bytes, so that a track's sectors fit in the bound below.
struct TrackSector {
  std::uint32_t key;     // C, H, R, N, one byte each, in that order
  std::uint32_t offset;  // a disk is at most 4 GiB long
  // For a sector of A: B's sector paired with it, from B's disk's start.
  std::uint32_t paired;
  std::uint32_t copy;
};

constexpr std::uint32_t kUnpaired = 0xFFFFFFFF;

std::uint32_t keyOf(const SectorId& id) {
  const auto byte = [](int value) { return static_cast<std::uint32_t>(value); };
  return byte(id.c) << 24 | byte(id.h) << 16 | byte(id.r) << 8 | byte(id.n);
}

SectorId idOf(std::uint32_t key) {
  return {static_cast<int>(key >> 24), static_cast<int>(key >> 16 & 0xFF),
          static_cast<int>(key >> 8 & 0xFF), static_cast<int>(key & 0xFF)};
}

// Offsets grow along a walk: by offset is in stored order.
bool byKeyAndOffset(const TrackSector& x, const TrackSector& y) {
  if (x.key != y.key) return x.key < y.key;
  return x.offset < y.offset;
}

bool byOffset(const TrackSector& x, const TrackSector& y) {
  return x.offset < y.offset;
}

bool keyBelow(const TrackSector& sector, std::uint32_t key) {
  return sector.key < key;
}

// The sectors of one track, as a walk hands them on.
class SectorList {
 public:
  enum class Added { added, full, outOfMemory };

  // Adds the sector while the lists of the track together hold fewer than
  // mostHeld, counted in *held.
  Added add(const SectorHeader& header, std::int64_t offset,
            std::int64_t diskStart, std::size_t* held, std::size_t mostHeld) {
    if (*held == mostHeld) return Added::full;
    if (!block.reserve(std::min(count + 1, mostHeld)))
      return Added::outOfMemory;
    block.items[count++] = {keyOf(header.id()),
                            static_cast<std::uint32_t>(offset - diskStart),
                            kUnpaired, 0};
    ++*held;
    return Added::added;
  }

  // Sorted by ID, the copies of an ID in stored order, each given its rank
  // after `base(id)` earlier ones.
  template <typename Base>
  void rankCopies(Base base) {
    std::sort(begin(), end(), byKeyAndOffset);
    for (TrackSector* run = begin(); run != end();) {
      TrackSector* next = run;
      for (std::uint32_t copy = base(run->key);
           next != end() && next->key == run->key;)
        (next++)->copy = copy++;
      run = next;
    }
  }

  void sortByPosition() { std::sort(begin(), end(), byOffset); }

  // The sectors with the key, once ranked: [first, last).
  TrackSector* firstWith(std::uint32_t key) {
    return std::lower_bound(begin(), end(), key, keyBelow);
  }
  TrackSector* pastLastWith(TrackSector* first, std::uint32_t key) {
    return std::upper_bound(first, end(), key,
                            [](std::uint32_t k, const TrackSector& sector) {
                              return k < sector.key;
                            });
  }
  std::uint32_t copiesOf(std::uint32_t key) {
    TrackSector* first = firstWith(key);
    return static_cast<std::uint32_t>(pastLastWith(first, key) - first);
  }

  // The first of the key's copies, once ranked, that no sector of B has
  // been paired with, or null.
  TrackSector* firstUnpaired(std::uint32_t key) {
    TrackSector* first = firstWith(key);
    TrackSector* last = pastLastWith(first, key);
    TrackSector* unpaired = std::partition_point(
        first, last,
        [](const TrackSector& sector) { return sector.paired != kUnpaired; });
    return unpaired != last ? unpaired : nullptr;
  }

  TrackSector* begin() { return block.items; }
  TrackSector* end() { return block.items + count; }

 private:
  Block<TrackSector> block;
  std::size_t count = 0;
};

bool countSector(void* context, const SectorHeader&, std::int64_t) {
  ++*static_cast<int*>(context);
  return true;
}

class DiskComparison {
 public:
  DiskComparison(D88Image& a, D88Image& b, DifferenceVisitor visit,
                 void* context, std::size_t mostHeld)
      : a(a), b(b), visit(visit), context(context), mostHeld(mostHeld) {}

  DiffOutcome run();

 private:
  // What pairing a track's sectors made of them.
  struct Pairing {
    SectorList inA, onlyInB;
    std::size_t held = 0;  // in both lists
    bool full = false;     // the track held more than the lists may
  };

  bool compareTrack(int track);
  bool compareBoth(int track);
  bool reportWholeTrack(D88Image& image, DiffEnd failure, DifferenceKind kind,
                        int track);
  bool pairWithB(int track, Pairing& pairing);
  bool compareSectors(int track, const TrackSector& sector);
  void findDifferingBytes(Difference* pair) const;
  void report(const Difference& difference) {
    ++differences[difference.track];
    visit(context, difference);
  }
  void report(Difference difference, DifferenceKind kind) {
    difference.kind = kind;
    report(difference);
  }
  bool failed(D88Image& image, DiffEnd failure);
  bool outOfMemory();

  D88Image& a;
  D88Image& b;
  DifferenceVisitor visit;
  void* context;
  std::size_t mostHeld;
  Block<unsigned char> dataA, dataB;
  std::int64_t differences[kTrackCount] = {};  // told of each track
  DiffOutcome outcome{DiffEnd::compared, 0};
};

Difference sectorDifference(DifferenceKind kind, int track,
                            const TrackSector& sector) {
  Difference difference{};
  difference.kind = kind;
  difference.track = track;
  difference.id = idOf(sector.key);
  difference.copy = static_cast<int>(sector.copy);
  return difference;
}

DiffOutcome DiskComparison::run() {
  if (!dataA.reserve(kLargestDataSize) || !dataB.reserve(kLargestDataSize)) {
    outOfMemory();
    return outcome;
  }
  for (int track = 0; track < kTrackCount; ++track)
    if (!compareTrack(track)) break;
  return outcome;
}

// Whether a read of the image failed, which ends the comparison.
bool DiskComparison::failed(D88Image& image, DiffEnd failure) {
  if (image.getLastError() == 0) return false;
  outcome = {failure, image.getLastError()};
  return true;
}

bool DiskComparison::outOfMemory() {
  outcome = {DiffEnd::failedInA, ENOMEM};
  return false;
}

// A track whose entry in both tables is that of one earlier track holds
// the same records as that one in both: it is not compared again, and its
// differences are that track's.
bool DiskComparison::compareTrack(int track) {
  const int sameAs = firstWithEntry(a, track);
  if (sameAs >= 0 && sameAs == firstWithEntry(b, track)) {
    if (differences[sameAs] == 0) return true;
    Difference same{};
    same.kind = DifferenceKind::sameAs;
    same.track = track;
    same.sameAs = sameAs;
    same.differences = differences[sameAs];
    visit(context, same);
    differences[track] = differences[sameAs];
    return true;
  }
  const bool inA = a.hasTrack(track), inB = b.hasTrack(track);
  if (inA && inB) return compareBoth(track);
  if (inA)
    return reportWholeTrack(a, DiffEnd::failedInA, DifferenceKind::trackOnlyInA,
                            track);
  if (inB)
    return reportWholeTrack(b, DiffEnd::failedInB, DifferenceKind::trackOnlyInB,
                            track);
  return true;
}

// A's sectors in stored order, then B's that are only in B; on a track of
// more sectors than the lists hold, those held of A and the bound instead.
bool DiskComparison::compareBoth(int track) {
  Pairing pairing;
  if (!pairWithB(track, pairing)) return false;
  for (const TrackSector& sector : pairing.inA)
    if (!compareSectors(track, sector)) return false;
  if (pairing.full) {
    Difference bound{};
    bound.kind = DifferenceKind::notCompared;
    bound.track = track;
    bound.sectors = static_cast<int>(mostHeld);
    report(bound);
    return true;
  }
  for (const TrackSector& sector : pairing.onlyInB)
    report(sectorDifference(DifferenceKind::onlyInB, track, sector));
  return true;
}

bool DiskComparison::reportWholeTrack(D88Image& image, DiffEnd failure,
                                      DifferenceKind kind, int track) {
  int sectors = 0;
  image.visitSectorHeaders(track, countSector, &sectors);
  if (failed(image, failure)) return false;
  Difference difference{};
  difference.kind = kind;
  difference.track = track;
  difference.sectors = sectors;
  report(difference);
  return true;
}

// Lists A's sectors of the track and walks B's against them: each of B's
// sectors is paired with A's copy of the same rank, or is listed as only in
// B. Both lists end in stored order. Past the bound, A's later sectors are
// not listed, nor B's that pair with none of those listed.
bool DiskComparison::pairWithB(int track, Pairing& pairing) {
  struct Walk {
    Pairing& pairing;
    std::int64_t diskStart;
    std::size_t mostHeld;
    bool outOfMemory;
  } walk{pairing, a.getDiskOffset(), mostHeld, false};
  a.visitSectorHeaders(
      track,
      [](void* context, const SectorHeader& header, std::int64_t offset) {
        Walk& w = *static_cast<Walk*>(context);
        const SectorList::Added added = w.pairing.inA.add(
            header, offset, w.diskStart, &w.pairing.held, w.mostHeld);
        w.pairing.full = added == SectorList::Added::full;
        w.outOfMemory = added == SectorList::Added::outOfMemory;
        return added == SectorList::Added::added;
      },
      &walk);
  if (failed(a, DiffEnd::failedInA)) return false;
  if (walk.outOfMemory) return outOfMemory();
  pairing.inA.rankCopies([](std::uint32_t) { return 0u; });
  walk.diskStart = b.getDiskOffset();
  b.visitSectorHeaders(
      track,
      [](void* context, const SectorHeader& header, std::int64_t offset) {
        Walk& w = *static_cast<Walk*>(context);
        TrackSector* first = w.pairing.inA.firstUnpaired(keyOf(header.id()));
        if (first != nullptr) {
          first->paired = static_cast<std::uint32_t>(offset - w.diskStart);
          return true;
        }
        if (w.pairing.full) return true;
        const SectorList::Added added = w.pairing.onlyInB.add(
            header, offset, w.diskStart, &w.pairing.held, w.mostHeld);
        w.pairing.full = added == SectorList::Added::full;
        w.outOfMemory = added == SectorList::Added::outOfMemory;
        return !w.outOfMemory;
      },
      &walk);
  if (failed(b, DiffEnd::failedInB)) return false;
  if (walk.outOfMemory) return outOfMemory();
  pairing.onlyInB.rankCopies(
      [&](std::uint32_t key) { return pairing.inA.copiesOf(key); });
  pairing.inA.sortByPosition();
  pairing.onlyInB.sortByPosition();
  return true;
}

// Reads the sector whose header starts at offset from the disk's start:
// what its image records of it, and its data into `data`.
SectorRecord readRecord(D88Image& image, std::uint32_t offset,
                        unsigned char* data) {
  SectorHeader header;
  const int held = image.readSectorAt(image.getDiskOffset() + offset, &header,
                                      data, kLargestDataSize);
  return {header.deletedMark, header.status, held};
}

bool DiskComparison::compareSectors(int track, const TrackSector& sector) {
  Difference pair = sectorDifference(DifferenceKind::onlyInA, track, sector);
  if (sector.paired == kUnpaired) {
    report(pair);
    return true;
  }
  pair.a = readRecord(a, sector.offset, dataA.items);
  if (failed(a, DiffEnd::failedInA)) return false;
  pair.b = readRecord(b, sector.paired, dataB.items);
  if (failed(b, DiffEnd::failedInB)) return false;
  if (pair.a.deletedMark != pair.b.deletedMark ||
      pair.a.status != pair.b.status)
    report(pair, DifferenceKind::flags);
  if (pair.a.dataSize != pair.b.dataSize)
    report(pair, DifferenceKind::dataSize);
  findDifferingBytes(&pair);
  pair.dataA = dataA.items;
  pair.dataB = dataB.items;
  if (pair.bytesDiffering > 0) report(pair, DifferenceKind::data);
  return true;
}

// Where the data of the pair differ, over the length both hold.
void DiskComparison::findDifferingBytes(Difference* pair) const {
  const int length = std::min(pair->a.dataSize, pair->b.dataSize);
  for (int at = 0; at < length; ++at) {
    if (dataA.items[at] == dataB.items[at]) continue;
    if (pair->bytesDiffering++ == 0) pair->firstByte = at;
    pair->lastByte = at;
  }
}

}  // namespace

ContainerDifferences compareContainers(const D88Image& a, const D88Image& b) {
  bool offsets = false;
  for (int track = 0; track < kTrackCount; ++track)
    offsets = offsets || a.getTrackOffset(track) != b.getTrackOffset(track);
  return {std::strcmp(a.getDiskName(), b.getDiskName()) != 0,
          a.getWriteProtect() != b.getWriteProtect(),
          a.getMediaType() != b.getMediaType(),
          a.getTableEntries() != b.getTableEntries(),
          offsets,
          a.getDiskSize() != b.getDiskSize()};
}

DiffOutcome diffDisks(D88Image& a, D88Image& b, DifferenceVisitor visit,
                      void* context, std::size_t mostHeld) {
  return DiskComparison(a, b, visit, context,
                        std::max<std::size_t>(1, mostHeld))
      .run();
}

}  // namespace d88
