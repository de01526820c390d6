#include "d88/disk_diff.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace d88 {
namespace {

// The data size field is 16 bits wide.
constexpr int kLargestDataSize = 0xFFFF;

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

// A sector of one image's track: its ID, where it is stored, and its rank
// among the track's sectors with that ID.
struct TrackSector {
  SectorId id;
  int position;  // in stored order
  int copy;
  // At the first of an ID's sectors: how many the list holds, and for a
  // list of A's, how many of B's sectors with the ID have been met.
  int copies;
  int copiesInB;
  std::int64_t offset;  // where its header starts in the file
  // For a sector of A: the offset of B's sector paired with it, -1 for none.
  std::int64_t paired;
};

bool byIdAndPosition(const TrackSector& x, const TrackSector& y) {
  if (x.id != y.id) return x.id < y.id;
  return x.position < y.position;
}

bool byPosition(const TrackSector& x, const TrackSector& y) {
  return x.position < y.position;
}

bool idBelow(const TrackSector& sector, const SectorId& id) {
  return sector.id < id;
}

// The sectors of one track, as a walk hands them on.
class SectorList {
 public:
  bool add(const SectorHeader& header, std::int64_t offset) {
    if (!block.reserve(count + 1)) return false;
    block.items[count] = {header.id(), static_cast<int>(count), 0, 0, 0, offset,
                          -1};
    ++count;
    return true;
  }

  // Sorted by ID, the copies of an ID in stored order, each given its rank
  // after `base(id)` earlier ones.
  template <typename Base>
  void rankCopies(Base base) {
    std::sort(begin(), end(), byIdAndPosition);
    for (TrackSector* run = begin(); run != end();) {
      TrackSector* next = run;
      for (int copy = base(run->id); next != end() && next->id == run->id;)
        (next++)->copy = copy++;
      run->copies = static_cast<int>(next - run);
      run = next;
    }
  }

  void sortByPosition() { std::sort(begin(), end(), byPosition); }

  // The sectors with the ID, once ranked.
  TrackSector* firstWith(const SectorId& id) {
    TrackSector* found = std::lower_bound(begin(), end(), id, idBelow);
    return found != end() && found->id == id ? found : nullptr;
  }
  int copiesOf(const SectorId& id) {
    const TrackSector* first = firstWith(id);
    return first != nullptr ? first->copies : 0;
  }

  TrackSector* begin() { return block.items; }
  TrackSector* end() { return block.items + count; }

 private:
  Block<TrackSector> block;
  std::size_t count = 0;
};

// A walk's visitor over a SectorList: false, ending the walk, when no
// memory is granted for a sector.
bool listSector(void* context, const SectorHeader& header,
                std::int64_t offset) {
  SectorList& list = *static_cast<SectorList*>(context);
  return list.add(header, offset);
}

bool countSector(void* context, const SectorHeader&, std::int64_t) {
  ++*static_cast<int*>(context);
  return true;
}

class DiskComparison {
 public:
  DiskComparison(D88Image& a, D88Image& b, DifferenceVisitor visit,
                 void* context)
      : a(a), b(b), visit(visit), context(context) {}

  DiffOutcome run();

 private:
  bool compareTrack(int track);
  bool reportWholeTrack(D88Image& image, DiffEnd failure, DifferenceKind kind,
                        int track);
  bool pairWithB(int track, SectorList& inA, SectorList& onlyInB);
  bool compareSectors(int track, const TrackSector& sector);
  void findDifferingBytes(Difference* pair) const;
  void report(const Difference& difference) { visit(context, difference); }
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
  Block<unsigned char> dataA, dataB;
  DiffOutcome outcome{DiffEnd::compared, 0};
};

Difference sectorDifference(DifferenceKind kind, int track,
                            const TrackSector& sector) {
  Difference difference{};
  difference.kind = kind;
  difference.track = track;
  difference.id = sector.id;
  difference.copy = sector.copy;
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

bool DiskComparison::compareTrack(int track) {
  const bool inA = a.hasTrack(track), inB = b.hasTrack(track);
  if (inA && inB) {
    SectorList sectorsOfA, onlyInB;
    if (!pairWithB(track, sectorsOfA, onlyInB)) return false;
    for (const TrackSector& sector : sectorsOfA)
      if (!compareSectors(track, sector)) return false;
    for (const TrackSector& sector : onlyInB)
      report(sectorDifference(DifferenceKind::onlyInB, track, sector));
    return true;
  }
  if (inA)
    return reportWholeTrack(a, DiffEnd::failedInA, DifferenceKind::trackOnlyInA,
                            track);
  if (inB)
    return reportWholeTrack(b, DiffEnd::failedInB, DifferenceKind::trackOnlyInB,
                            track);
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
// B. Both lists end in stored order.
bool DiskComparison::pairWithB(int track, SectorList& inA,
                               SectorList& onlyInB) {
  const D88Image::Walk walkA = a.visitSectorHeaders(track, listSector, &inA);
  if (failed(a, DiffEnd::failedInA)) return false;
  if (walkA.end == D88Image::WalkEnd::stopped) return outOfMemory();
  inA.rankCopies([](const SectorId&) { return 0; });
  struct Pairing {
    SectorList& inA;
    SectorList& onlyInB;
  } pairing{inA, onlyInB};
  const D88Image::Walk walkB = b.visitSectorHeaders(
      track,
      [](void* context, const SectorHeader& header, std::int64_t offset) {
        Pairing& lists = *static_cast<Pairing*>(context);
        TrackSector* first = lists.inA.firstWith(header.id());
        if (first == nullptr || first->copiesInB == first->copies)
          return lists.onlyInB.add(header, offset);
        first[first->copiesInB++].paired = offset;
        return true;
      },
      &pairing);
  if (failed(b, DiffEnd::failedInB)) return false;
  if (walkB.end == D88Image::WalkEnd::stopped) return outOfMemory();
  onlyInB.rankCopies([&](const SectorId& id) { return inA.copiesOf(id); });
  inA.sortByPosition();
  onlyInB.sortByPosition();
  return true;
}

// Reads the sector whose header starts at offset: what its image records of
// it, and its data into `data`.
SectorRecord readRecord(D88Image& image, std::int64_t offset,
                        unsigned char* data) {
  SectorHeader header;
  const int held = image.readSectorAt(offset, &header, data, kLargestDataSize);
  return {header.deletedMark, header.status, held};
}

bool DiskComparison::compareSectors(int track, const TrackSector& sector) {
  Difference pair = sectorDifference(DifferenceKind::onlyInA, track, sector);
  if (sector.paired < 0) {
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
                      void* context) {
  return DiskComparison(a, b, visit, context).run();
}

}  // namespace d88
