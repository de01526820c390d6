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
  std::int64_t offset;  // where its header starts in the file
  // At the first of an ID's sectors: how many the list holds.
  int copies;
  // For a sector of A: the offset of B's sector paired with it (-1 for
  // none), and at the first of an ID's sectors, how many of B's with the ID
  // have been met.
  std::int64_t paired;
  int copiesInB;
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
    block.items[count] = {
        header.id(), static_cast<int>(count), 0, offset, 0, -1, 0};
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
  int size() const { return static_cast<int>(count); }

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
  void compareData(const Difference& pair, int length);
  void report(Difference difference) { visit(context, difference); }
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

bool DiskComparison::compareSectors(int track, const TrackSector& sector) {
  if (sector.paired < 0) {
    report(sectorDifference(DifferenceKind::onlyInA, track, sector));
    return true;
  }
  Difference pair = sectorDifference(DifferenceKind::flags, track, sector);
  SectorHeader header;
  pair.a.dataSize =
      a.readSectorAt(sector.offset, &header, dataA.items, kLargestDataSize);
  pair.a.deletedMark = header.deletedMark;
  pair.a.status = header.status;
  if (failed(a, DiffEnd::failedInA)) return false;
  pair.b.dataSize =
      b.readSectorAt(sector.paired, &header, dataB.items, kLargestDataSize);
  pair.b.deletedMark = header.deletedMark;
  pair.b.status = header.status;
  if (failed(b, DiffEnd::failedInB)) return false;
  if (pair.a.deletedMark != pair.b.deletedMark ||
      pair.a.status != pair.b.status)
    report(pair);
  if (pair.a.dataSize != pair.b.dataSize) {
    pair.kind = DifferenceKind::dataSize;
    report(pair);
  }
  compareData(pair, std::min(pair.a.dataSize, pair.b.dataSize));
  return true;
}

void DiskComparison::compareData(const Difference& pair, int length) {
  Difference data = pair;
  data.kind = DifferenceKind::data;
  data.firstByte = -1;
  for (int at = 0; at < length; ++at) {
    if (dataA.items[at] == dataB.items[at]) continue;
    if (data.firstByte < 0) data.firstByte = at;
    data.lastByte = at;
    ++data.bytesDiffering;
  }
  if (data.bytesDiffering > 0) report(data);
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
