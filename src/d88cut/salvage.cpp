#include "d88cut/salvage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The longest share of one sector the plan asks for.
constexpr int kLargestShare = 16 * 1024;
// Room for the bytes of each set of agreeing copies of one share: as many
// sets as fit, up to kMaxCopyGroups.
constexpr int kSetBytes = 256 * 1024;
// The headers of a track kept from one walk, so that the shares read from
// one track walk it once.
constexpr int kHeadersKept = 64;

// A bit for copies past the sets told apart.
constexpr std::uint64_t kPastSets = std::uint64_t{1} << kMaxCopyGroups;

bool isOneSet(std::uint64_t sets) {
  return sets != 0 && (sets & (sets - 1)) == 0 && (sets & kPastSets) == 0;
}

int lowestSet(std::uint64_t sets) {
  int set = 0;
  while ((sets & std::uint64_t{1} << set) == 0) ++set;
  return set;
}

// One copy of a sector: its header, where it lies and how much arrived.
struct Copy {
  d88::SectorHeader header;
  std::int64_t offset;
  int length;
};

// What one dump holds of the sector being decided: its first copy as one
// image's run reads it, its first clean and first whole copies, and the
// sets its clean and its whole copies fall in (one bit each).
struct DumpCopies {
  Copy first;
  bool found;  // some of the first copy's data arrived
  D88Image::StopPoint stop;
  Copy firstClean;
  Copy firstWhole;
  std::uint64_t cleanSets;
  std::uint64_t wholeSets;
};

// The dumps holding a copy of one set, clean and whole, one bit each.
struct CopySet {
  unsigned clean;
  unsigned whole;
};

}  // namespace

// The first headers of a track as one walk met them, as many as are kept,
// and where the walk ended; `more` when the track holds further ones.
struct Salvage::HeaderRun {
  int track;
  int count;
  bool more;
  bool repeats;  // some ID is kept twice
  std::int64_t end;
  d88::SectorHeader headers[kHeadersKept];
  std::int64_t offsets[kHeadersKept];

  // The first header kept with the ID, or -1.
  int find(const d88::SectorId& id) const {
    for (int i = 0; i < count; ++i)
      if (headers[i].hasId(id)) return i;
    return -1;
  }
};

struct Salvage::Room {
  DumpCopies dumps[kMaxDumps];
  CopySet sets[kMaxCopyGroups];
  int setCount;
  int setCapacity;
  HeaderRun headers[kMaxDumps];
  unsigned char first[kLargestShare];  // the first dump's first copy
  unsigned char incoming[kLargestShare];
  unsigned char setBytes[kSetBytes];
  // Where the last read stopped on copies that differ: the sets of its
  // groups, in their order, and the share they hold.
  int stopSets[kMaxCopyGroups];
  int stopShare;

  unsigned char* bytesOf(int set, int share) {
    return setBytes + static_cast<std::size_t>(set) * share;
  }

  // The set of agreeing copies the bytes fall in, a new one where none
  // agrees and room is left, else -1.
  int setOf(const unsigned char* bytes, int share) {
    for (int set = 0; set < setCount; ++set)
      if (std::memcmp(bytesOf(set, share), bytes, share) == 0) return set;
    if (setCount == setCapacity) return -1;
    std::memcpy(bytesOf(setCount, share), bytes, share);
    sets[setCount] = {0, 0};
    return setCount++;
  }

  // Enters a whole copy of the dump's.
  void place(int dump, const Copy& copy, const unsigned char* bytes,
             int share) {
    const int set = setOf(bytes, share);
    const std::uint64_t bit = set < 0 ? kPastSets : std::uint64_t{1} << set;
    DumpCopies& own = dumps[dump];
    if (own.wholeSets == 0) own.firstWhole = copy;
    own.wholeSets |= bit;
    if (set >= 0) sets[set].whole |= 1u << dump;
    if (copy.header.flagged()) return;
    if (own.cleanSets == 0) own.firstClean = copy;
    own.cleanSets |= bit;
    if (set >= 0) sets[set].clean |= 1u << dump;
  }
};

Salvage::Salvage(D88Image* const* dumps, int dumpCount, const int* preferred,
                 int preferredCount)
    : dumps(dumps),
      dumpCount(std::min(dumpCount, kMaxDumps)),
      preferred{},
      preferredCount(std::min(preferredCount, kMaxDumps)),
      // One image's run needs no room.
      room(dumpCount > 1 ? static_cast<Room*>(std::malloc(sizeof(Room)))
                         : nullptr) {
  std::copy(preferred, preferred + this->preferredCount, this->preferred);
  if (room == nullptr) return;
  for (HeaderRun& run : room->headers) run.track = -1;
}

Salvage::~Salvage() { std::free(room); }

bool Salvage::isPreferred(int dump) const {
  return std::find(preferred, preferred + preferredCount, dump) !=
         preferred + preferredCount;
}

// Reads the dump's first copy as one image's run does (the first dump's
// over what dest holds), then every later copy of the ID on the track.
void Salvage::readDumpCopies(int dump, int track, const d88::SectorId& id,
                             int share, unsigned char* dest) {
  DumpCopies& own = room->dumps[dump];
  own = DumpCopies{};
  unsigned char* bytes = dump == 0 ? room->first : room->incoming;
  if (dump == 0) std::memcpy(bytes, dest, share);
  D88Image::SectorLog log{&own.first.header, 1, 0, {}, &own.first.offset,
                          &own.first.length};
  const bool whole = dumps[dump]->readSectors(track, id.c, id.h, id.r, id.n,
                                              bytes, share, &log) == share;
  own.found = log.count > 0;
  own.stop = log.stop;
  if (whole) room->place(dump, own.first, bytes, share);
  const D88Image::RunStop why = log.stop.why;
  if (why == D88Image::RunStop::noTrack ||
      why == D88Image::RunStop::notOnTrack ||
      why == D88Image::RunStop::readError)
    return;
  readLaterCopies(dump, track, id, own.found ? own.first.offset : -1, share);
}

// The dump's first headers of the track, walked once while the track is the
// one asked for.
const Salvage::HeaderRun& Salvage::headersOf(int dump, int track) {
  HeaderRun& run = room->headers[dump];
  if (run.track == track) return run;
  run.track = track;
  run.count = 0;
  run.more = false;
  const auto keep = [](void* context, const d88::SectorHeader& header,
                       std::int64_t offset) {
    auto* kept = static_cast<HeaderRun*>(context);
    if (kept->count == kHeadersKept) {
      kept->more = true;
      return false;
    }
    kept->headers[kept->count] = header;
    kept->offsets[kept->count++] = offset;
    return true;
  };
  run.end = dumps[dump]->visitSectorHeaders(track, keep, &run).endOffset;
  // Told from the record numbers alone: a repeated R with another C, H or N
  // only costs a look at the headers.
  bool seen[256] = {};
  run.repeats = false;
  for (int i = 0; i < run.count; ++i) {
    run.repeats = run.repeats || seen[run.headers[i].r];
    seen[run.headers[i].r] = true;
  }
  return run;
}

// Enters the copy whose header the walk met at offset, when it is whole.
void Salvage::placeCopyAt(int dump, const d88::SectorHeader& header,
                          std::int64_t offset, int share) {
  const Copy copy{
      header, offset,
      dumps[dump]->readBytesAt(offset + d88::kSectorHeaderSize, room->incoming,
                               std::min(header.dataSize, share))};
  if (copy.length == share) room->place(dump, copy, room->incoming, share);
}

void Salvage::readLaterCopies(int dump, int track, const d88::SectorId& id,
                              std::int64_t first, int share) {
  const HeaderRun& run = headersOf(dump, track);
  if (!run.more) {
    // A track that holds no ID twice holds no copy past the first.
    if (!run.repeats) return;
    for (int i = 0; i < run.count; ++i)
      if (run.headers[i].hasId(id) && run.offsets[i] != first)
        placeCopyAt(dump, run.headers[i], run.offsets[i], share);
    return;
  }
  // A track of more headers than are kept is walked once for the share.
  struct Search {
    Salvage* salvage;
    int dump;
    d88::SectorId id;
    std::int64_t first;
    int share;
  } search{this, dump, id, first, share};
  dumps[dump]->visitSectorHeaders(
      track,
      [](void* context, const d88::SectorHeader& header, std::int64_t offset) {
        const auto& sought = *static_cast<const Search*>(context);
        if (header.hasId(sought.id) && offset != sought.first)
          sought.salvage->placeCopyAt(sought.dump, header, offset,
                                      sought.share);
        return true;
      },
      &search);
}

namespace {

// Logs the copy that reached dest, with the dump it came from.
void logCopy(SalvageLog* log, const Copy& copy, int from, bool preferred) {
  D88Image::SectorLog& sectors = log->sectors;
  if (sectors.count >= sectors.capacity) return;
  if (sectors.offsets != nullptr) sectors.offsets[sectors.count] = copy.offset;
  if (sectors.lengths != nullptr) sectors.lengths[sectors.count] = copy.length;
  log->sources[sectors.count] = from;
  log->preferred[sectors.count] = preferred;
  sectors.entries[sectors.count++] = copy.header;
}

}  // namespace

// Decides one share, and logs the copy taken: true when one was, else the
// log's stop is set. dest receives the taken bytes, or for a sector whole in
// no dump what the first dump's own run leaves there (logged as its run
// would log it).
bool Salvage::decideShare(int track, const d88::SectorId& id, int share,
                          unsigned char* dest, SalvageLog* log) {
  room->setCount = 0;
  room->setCapacity = std::min(kMaxCopyGroups, kSetBytes / share);
  for (int i = 0; i < dumpCount; ++i) readDumpCopies(i, track, id, share, dest);
  bool clean = false;
  for (int i = 0; i < dumpCount; ++i)
    clean = clean || room->dumps[i].cleanSets != 0;
  const auto setsOf = [&](int dump) {
    const DumpCopies& own = room->dumps[dump];
    return clean ? own.cleanSets : own.wholeSets;
  };
  std::uint64_t all = 0;
  for (int i = 0; i < dumpCount; ++i) all |= setsOf(i);
  if (all == 0) {
    log->why = SalvageStop::lost;
    log->sectors.stop = room->dumps[0].stop;
    for (int i = 0; i < dumpCount; ++i) log->dumpStops[i] = room->dumps[i].stop;
    std::memcpy(dest, room->first, share);
    if (room->dumps[0].found) logCopy(log, room->dumps[0].first, 0, false);
    return false;
  }
  int from = -1;
  bool byPreference = false;
  if (isOneSet(all)) {
    from = 0;
    while (setsOf(from) == 0) ++from;
  } else {
    for (int i = 0; i < preferredCount && from < 0; ++i) {
      const std::uint64_t own = setsOf(preferred[i]);
      if (own == 0) continue;
      // A preferred dump whose own copies differ cannot settle it.
      if (!isOneSet(own)) break;
      from = preferred[i];
      byPreference = true;
    }
  }
  if (from >= 0) {
    const DumpCopies& own = room->dumps[from];
    std::memcpy(dest, room->bytesOf(lowestSet(setsOf(from)), share), share);
    logCopy(log, clean ? own.firstClean : own.firstWhole, from, byPreference);
    return true;
  }
  log->why = SalvageStop::disagree;
  log->tier = 0;
  log->groups = CopyGroups{};
  for (int i = 0; i < dumpCount; ++i) {
    if (setsOf(i) != 0) log->tier |= 1u << i;
    if ((setsOf(i) & kPastSets) != 0) log->groups.others |= 1u << i;
  }
  room->stopShare = share;
  for (int set = 0; set < room->setCount; ++set)
    if ((all & std::uint64_t{1} << set) != 0) {
      room->stopSets[log->groups.count] = set;
      log->groups.held[log->groups.count++] =
          clean ? room->sets[set].clean : room->sets[set].whole;
    }
  log->sectors.stop = {D88Image::RunStop::none, track, id, 0, 0};
  return false;
}

int Salvage::readSectors(int track, int c, int h, int r, int n,
                         unsigned char* dest, int length, SalvageLog* log) {
  log->why = SalvageStop::none;
  log->tier = 0;
  // A size code without a share is no sector of any dump.
  if (n < 0 || n > d88::kLargestSizeCode || room == nullptr)
    return dumps[0]->readSectors(track, c, h, r, n, dest, length,
                                 &log->sectors);
  log->sectors.count = 0;
  log->sectors.stop = {};
  int total = 0;
  while (total < length) {
    const int share =
        std::min({d88::nominalSectorLength(n), length - total, kLargestShare});
    if (!decideShare(track, {c, h, r, n}, share, dest + total, log))
      return total;
    total += share;
    dumps[0]->stepToNextSector(&track, &c, &h, &r);
  }
  return total;
}

namespace {

// Whether the header is of a clean copy of a sector short enough to compare.
bool isComparable(const d88::SectorHeader& header) {
  return header.n <= d88::kLargestSizeCode &&
         d88::nominalSectorLength(header.n) <= kLargestShare &&
         header.dataSize >= d88::nominalSectorLength(header.n) &&
         !header.flagged();
}

}  // namespace

// Whether the two dumps hold the same bytes from the track's first header to
// where the walks of it ended, compared a share at a time.
bool Salvage::isSameTrack(int dump, const HeaderRun& first,
                          const HeaderRun& other) {
  if (first.count != other.count || first.count == 0 ||
      first.end - first.offsets[0] != other.end - other.offsets[0])
    return false;
  for (std::int64_t at = 0; at < first.end - first.offsets[0];
       at += kLargestShare) {
    const int length = static_cast<int>(std::min<std::int64_t>(
        kLargestShare, first.end - first.offsets[0] - at));
    if (dumps[0]->readBytesAt(first.offsets[0] + at, room->first, length) !=
            length ||
        dumps[dump]->readBytesAt(other.offsets[0] + at, room->incoming,
                                 length) != length ||
        std::memcmp(room->first, room->incoming, length) != 0)
      return false;
  }
  return true;
}

// Counts the sectors of the track both dumps hold clean, and of them those
// whose bytes differ: a track stored alike in both is compared whole.
void Salvage::compareTrack(int dump, int track, int* shared, int* differing) {
  const HeaderRun& first = headersOf(0, track);
  const HeaderRun& other = headersOf(dump, track);
  const bool same = isSameTrack(dump, first, other);
  for (int i = 0; i < first.count; ++i) {
    const d88::SectorHeader& header = first.headers[i];
    const int match = same ? i : other.find(header.id());
    if (!isComparable(header) || match < 0 ||
        !isComparable(other.headers[match]))
      continue;
    ++*shared;
    if (same) continue;
    d88::SectorHeader ignored;
    const int length = d88::nominalSectorLength(header.n);
    if (dumps[0]->readSectorAt(first.offsets[i], &ignored, room->first,
                               length) != length ||
        dumps[dump]->readSectorAt(other.offsets[match], &ignored,
                                  room->incoming, length) != length ||
        std::memcmp(room->first, room->incoming, length) != 0)
      ++*differing;
  }
}

int Salvage::findOtherDisk(const int* tracks, int trackCount) {
  if (room == nullptr || isPreferred(0)) return 0;
  int shared[kMaxDumps] = {};
  int differing[kMaxDumps] = {};
  // Track by track, so that each track of the first dump is walked once.
  for (int i = 0; i < trackCount; ++i)
    for (int dump = 1; dump < dumpCount; ++dump)
      if (!isPreferred(dump))
        compareTrack(dump, tracks[i], &shared[dump], &differing[dump]);
  const D88Image& first = *dumps[0];
  for (int dump = 1; dump < dumpCount; ++dump) {
    const D88Image& other = *dumps[dump];
    const bool renamed =
        std::strcmp(first.getDiskName(), other.getDiskName()) != 0 &&
        first.getMediaType() != other.getMediaType();
    if (!isPreferred(dump) && (renamed || 2 * differing[dump] > shared[dump]))
      return dump;
  }
  return 0;
}

const unsigned char* Salvage::disagreeingCopy(int group) const {
  return room->bytesOf(room->stopSets[group], room->stopShare);
}

int Salvage::disagreeingLength() const { return room->stopShare; }
