#include "d88/d88_image.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "d88/foreign_format.h"

using namespace d88;

// The index's tables are filled where a walk begins.
// cppcheck-suppress uninitMemberVar
D88Image::D88Image()
    : diskOffsets{},
      fileSize(0),
      indexEnd(0),
      diskExtent(0),
      diskBase(-1),
      trackEnds{},
      cursor(0),
      foreign(nullptr),
      trackOffsets{},
      diskSize(0),
      diskCount(0),
      firstSector(1),
      lastSector(16),
      tableEntries(0),
      mediaType(-1),
      writeProtect(-1),
      selectedDisk(-1),
      lastError(0),
      firstHeader{},
      diskName{},
      moreDisks(false),
      bothSides(true) {}

D88Image::~D88Image() { close(); }

bool D88Image::open(const char* path) {
  close();
  if (path == nullptr) return true;
  if (!source.openPath(path)) {
    lastError = source.getLastError();
    return false;
  }
  indexSource();
  return true;
}

void D88Image::openStream(std::FILE* stream) {
  close();
  source.openStream(stream);
  indexSource();
}

void D88Image::openFile(const d88::FileAccess& access) {
  close();
  source.openFile(access);
  indexSource();
}

void D88Image::openMemory(const unsigned char* bytes, std::size_t size) {
  close();
  source.openMemory(bytes, size);
  indexSource();
}

void D88Image::openHeldMemory(unsigned char* bytes, std::size_t size,
                              void (*release)(void* bytes)) {
  close();
  source.openHeldMemory(bytes, size, release);
  indexSource();
}

// A directory or a pipe opens but fails its first read or its measuring; it
// then holds no disk, and the reason is kept. A file of another format is
// not indexed at all.
void D88Image::indexSource() {
  unsigned char first[kSignatureLength];
  source.setReadRegion(0, kDiskHeaderSize);
  const int arrived = seekTo(0) ? copyBytes(first, kSignatureLength) : 0;
  if ((arrived > 0 || lastError == 0) && source.measure(&fileSize)) {
    foreign = foreignFormat(first, arrived);
    if (foreign == nullptr) indexDisks();
    return;
  }
  if (lastError == 0) lastError = source.getLastError();
}

void D88Image::close() {
  source.close();
  index.clear();
  diskCount = 0;
  fileSize = 0;
  indexEnd = 0;
  moreDisks = false;
  foreign = nullptr;
  lastError = 0;
  forgetSelection();
}

void D88Image::forgetSelection() {
  index.clear();
  diskBase = -1;
  mediaType = -1;
  diskSize = 0;
  diskExtent = 0;
  tableEntries = 0;
  std::memset(trackOffsets, 0, sizeof trackOffsets);
  std::memset(trackEnds, 0, sizeof trackEnds);
  std::memset(diskName, 0, sizeof diskName);
  writeProtect = -1;
  selectedDisk = -1;
}

// Hops from header to header. The index ends at the first header that does
// not arrive whole, at a later disk whose size field is below one header's
// length (zero padding after the last disk, typically), and after 64 disks.
void D88Image::indexDisks() {
  std::int64_t offset = 0;
  unsigned char header[kDiskHeaderSize];
  while (readDiskHeader(offset, header)) {
    const std::uint32_t size = readLe32(header + kDiskSizeOffset);
    if (size < kDiskHeaderSize) {
      // An image whose only size field is unset still holds its disk.
      if (diskCount == 0) {
        std::memcpy(firstHeader, header, kDiskHeaderSize);
        diskCount = 1;
        offset = fileSize;
      }
      break;
    }
    if (diskCount == kMaxDisks) {
      moreDisks = true;
      break;
    }
    if (diskCount == 0) std::memcpy(firstHeader, header, kDiskHeaderSize);
    diskOffsets[diskCount++] = offset;
    offset += size;
  }
  indexEnd = offset;
}

bool D88Image::readDiskHeader(std::int64_t offset, unsigned char* header) {
  source.setReadRegion(offset, offset + kDiskHeaderSize);
  return offset + kDiskHeaderSize <= fileSize && seekTo(offset) &&
         readBytes(header, kDiskHeaderSize);
}

bool D88Image::loadDiskHeader(int index, unsigned char* header) {
  if (index != 0) return readDiskHeader(diskOffsets[index], header);
  std::memcpy(header, firstHeader, kDiskHeaderSize);
  return true;
}

bool D88Image::selectDisk(int index) {
  if (!source.isOpen()) return false;
  forgetSelection();
  if (index < 0 || index >= diskCount) return false;

  unsigned char header[kDiskHeaderSize];
  if (!loadDiskHeader(index, header)) return false;
  diskBase = diskOffsets[index];
  diskSize = readLe32(header + kDiskSizeOffset);
  diskExtent = diskSize < kDiskHeaderSize ? fileSize - diskBase : diskSize;
  loadTrackTable(header);
  findTrackEnds();
  mediaType = header[kMediaTypeOffset];
  writeProtect = header[kWriteProtectOffset];
  const unsigned char* name = header + kNameOffset;
  const auto nameLength = std::find(name, name + kNameLength, 0) - name;
  std::memcpy(diskName, name, nameLength);
  selectedDisk = index;
  return true;
}

// The table ends where the first track begins: a 672-byte header (older
// tools) leaves room for 160 entries, and what follows them is track data.
void D88Image::loadTrackTable(const unsigned char* header) {
  const unsigned char* table = header + kTrackTableOffset;
  std::uint32_t entries[kTrackCount];
  std::uint32_t lowest = UINT32_MAX;
  for (int track = 0; track < kTrackCount; ++track) {
    entries[track] = readLe32(table);
    table += kTrackEntrySize;
    if (track < kShortTrackCount && entries[track] != 0)
      lowest = std::min(lowest, entries[track]);
  }
  const bool shortTable = lowest >= trackTableEnd(kShortTrackCount) &&
                          lowest < trackTableEnd(kTrackCount);
  tableEntries = shortTable ? kShortTrackCount : kTrackCount;
  std::copy(entries, entries + tableEntries, trackOffsets);
}

// Each track ends where the next track of the disk begins, or at the end of
// the disk: a sector count that is too large, or stored byte-swapped, then
// cannot lead a walk into another track's records.
void D88Image::findTrackEnds() {
  std::int64_t starts[kTrackCount];
  int count = 0;
  for (int track = 0; track < kTrackCount; ++track)
    if (hasTrack(track)) starts[count++] = trackOffsets[track];
  std::sort(starts, starts + count);
  for (int track = 0; track < kTrackCount; ++track) {
    if (!hasTrack(track)) continue;
    const std::int64_t* next =
        std::upper_bound(starts, starts + count, trackOffsets[track]);
    trackEnds[track] = next == starts + count ? diskExtent : *next;
  }
}

void D88Image::setSectorRange(int first, int last) {
  firstSector = first;
  lastSector = last;
}

void D88Image::setBothSides(bool flag) { bothSides = flag; }

int D88Image::readSector(int track, int c, int h, int r, int n,
                         unsigned char* dest, int maxLength) {
  d88::SectorHeader header;
  std::int64_t offset;
  Lookup lookup;
  if (maxLength < 0) return 0;
  return copySector(track, c, h, r, n, dest, maxLength, &header, &offset,
                    &lookup);
}

int D88Image::readSectorAt(std::int64_t offset, d88::SectorHeader* header,
                           unsigned char* dest, int maxLength) {
  *header = {};
  if (maxLength < 0 || !seekTo(offset) || !readSectorHeader(header)) return 0;
  return copyBytes(dest, std::min(header->dataSize, maxLength));
}

// Finds the sector and copies at most maxLength bytes of its data; 0 when it
// is not on the track. `lookup` says why nothing or less arrived.
int D88Image::copySector(int track, int c, int h, int r, int n,
                         unsigned char* dest, int maxLength,
                         d88::SectorHeader* found, std::int64_t* offset,
                         Lookup* lookup) {
  *lookup = findSector(track, c, h, r, n, found, offset);
  if (*lookup != Lookup::none) return 0;
  const int wanted = std::min(found->dataSize, maxLength);
  const int copied = copyBytes(dest, wanted);
  if (copied < wanted)
    *lookup = lastError != 0 ? Lookup::readError : Lookup::fileEnd;
  return copied;
}

int D88Image::readSectors(int track, int c, int h, int r, int n,
                          unsigned char* dest, int length) {
  SectorLog none{nullptr, 0, 0, {}, nullptr, nullptr};
  return readSectors(track, c, h, r, n, dest, length, &none);
}

int D88Image::readSectors(int track, int c, int h, int r, int n,
                          unsigned char* dest, int length, SectorLog* log) {
  log->count = 0;
  log->stop = {};
  int total = 0;
  while (total < length) {
    d88::SectorHeader header{};
    std::int64_t offset = 0;
    Lookup lookup = Lookup::notOnTrack;
    const bool sizeable = n >= 0 && n <= kLargestSizeCode;
    const int wanted =
        sizeable ? std::min(nominalSectorLength(n), length - total) : 0;
    const int got = sizeable ? copySector(track, c, h, r, n, dest + total,
                                          wanted, &header, &offset, &lookup)
                             : 0;
    if (got > 0 && log->count < log->capacity) {
      if (log->offsets != nullptr) log->offsets[log->count] = offset;
      if (log->lengths != nullptr) log->lengths[log->count] = got;
      log->entries[log->count++] = header;
    }
    if (!sizeable || got < wanted) {
      const RunStop why = lookup == Lookup::none ? RunStop::shortData : lookup;
      const int error = why == RunStop::readError ? lastError : 0;
      log->stop = {why, track, {c, h, r, n}, header.dataSize, error};
      return total;
    }
    total += wanted;
    stepToNextSector(&track, &c, &h, &r);
  }
  return total;
}
void D88Image::stepToNextSector(int* track, int* c, int* h, int* r) const {
  if (*r != lastSector) {
    ++*r;
    return;
  }
  *r = firstSector;
  if (!bothSides) {
    *track += 2;
    ++*c;
  } else if (*h == 0) {
    ++*track;
    *h = 1;
  } else {
    ++*track;
    *h = 0;
    ++*c;
  }
}

int D88Image::readSectorIds(int track, unsigned char* dest, int maxLength) {
  int written = 0;
  if (maxLength < kSectorIdLength) return 0;
  walkTrack(track, [&](const d88::SectorHeader& header, std::int64_t) {
    const unsigned char id[kSectorIdLength] = {
        static_cast<unsigned char>(header.c),
        static_cast<unsigned char>(header.h),
        static_cast<unsigned char>(header.r),
        static_cast<unsigned char>(header.n)};
    std::memcpy(dest + written, id, kSectorIdLength);
    written += kSectorIdLength;
    return maxLength - written >= kSectorIdLength;
  });
  return written;
}

D88Image::Walk D88Image::visitSectorHeaders(int track, SectorVisitor visit,
                                            void* context) {
  return walkTrack(track,
                   [&](const d88::SectorHeader& header, std::int64_t offset) {
                     return visit(context, header, offset);
                   });
}

// Walks the track's records in stored order, handing each whole header and
// its file offset to onHeader, which returns false to stop with the cursor at
// that sector's data. The walk also ends at a count of 0 (that header is not
// handed on), after the header whose position is its own count less one, at
// a header that would end past the track's end (it is not read), and
// where a header or data is cut short.
template <typename OnHeader>
D88Image::Walk D88Image::walkTrack(int track, OnHeader onHeader) {
  Walk walk{0, WalkEnd::noTrack, 0};
  if (!seekTrack(track)) return walk;
  const std::int64_t end = diskBase + trackEnds[track];
  source.setReadRegion(cursor, end);
  for (std::int64_t position = 0;; ++position) {
    walk.endOffset = cursor;
    if (end - cursor < kSectorHeaderSize) {
      walk.end = WalkEnd::trackEnd;
      return walk;
    }
    d88::SectorHeader header;
    if (!readSectorHeader(&header)) {
      walk.end = failedReadEnd();
      return walk;
    }
    if (header.sectorCount == 0) {
      walk.end = WalkEnd::zeroCount;
      return walk;
    }
    ++walk.visited;
    if (!onHeader(header, walk.endOffset)) {
      walk.end = WalkEnd::stopped;
      return walk;
    }
    walk.endOffset = cursor + header.dataSize;
    if (walk.endOffset > fileSize) {
      walk.end = WalkEnd::fileEnd;
      walk.endOffset = fileSize;
      return walk;
    }
    if (position == header.sectorCount - 1) {
      walk.end = WalkEnd::counted;
      return walk;
    }
    skipBytes(header.dataSize);
  }
}

D88Image::WalkEnd D88Image::failedReadEnd() const {
  return lastError != 0 ? WalkEnd::readError : WalkEnd::fileEnd;
}

// Leaves the cursor at the data of the first sector on the track with the ID.
// The first look-up of the track's families walks the whole track and keeps
// where each of their IDs first lies (sector_index.h); later ones are
// answered from what it kept. A walk that met a failing read answers its own
// look-up and is not kept, so that the next one reads again; one whose table
// found no memory to grow walks again for an ID it did not keep.
D88Image::Lookup D88Image::findSector(int track, int c, int h, int r, int n,
                                      d88::SectorHeader* found,
                                      std::int64_t* offset) {
  const SectorId id{c, h, r, n};
  if (!SectorIndex::canHold(id)) return walkToSector(track, id, found, offset);
  if (!hasTrack(track)) return Lookup::noTrack;
  const std::int64_t start = diskBase + trackOffsets[track];
  if (const IndexedWalk* kept = index.find(start, id))
    return lookUpInWalk(*kept, track, id, found, offset);
  IndexedWalk* walk = index.begin(start, id);
  for (int other = 0; other < tableEntries; ++other)
    if (hasTrack(other) && trackOffsets[other] == trackOffsets[track])
      walk->addTrackPlace(other);
  const WalkEnd walkEnd =
      walkTrack(track, [&](const d88::SectorHeader& header, std::int64_t at) {
        walk->note(header, at);
        return true;
      }).end;
  walk->cutShort = walkEnd == WalkEnd::fileEnd;
  if (walkEnd != WalkEnd::readError)
    return lookUpInWalk(*walk, track, id, found, offset);
  const int error = lastError;
  const Lookup lookup = lookUpInWalk(*walk, track, id, found, offset);
  walk->forget();
  if (lookup == Lookup::notOnTrack) {
    lastError = error;
    return Lookup::readError;
  }
  return lookup;
}

// The header the walk kept for the ID, read again, with the cursor left at
// its data; else why the walk did not meet it.
D88Image::Lookup D88Image::lookUpInWalk(const d88::IndexedWalk& walk, int track,
                                        const SectorId& id,
                                        d88::SectorHeader* found,
                                        std::int64_t* offset) {
  const std::int64_t at = walk.find(id);
  if (at < 0 && !walk.isComplete())
    return walkToSector(track, id, found, offset);
  if (at < 0) return walk.cutShort ? Lookup::fileEnd : Lookup::notOnTrack;
  source.setReadRegion(diskBase + trackOffsets[track],
                       diskBase + trackEnds[track]);
  if (!seekTo(at) || !readSectorHeader(found)) return missOf(failedReadEnd());
  *offset = at;
  return Lookup::none;
}

// The walk itself, for an ID no header can hold.
D88Image::Lookup D88Image::walkToSector(int track, const SectorId& id,
                                        d88::SectorHeader* found,
                                        std::int64_t* offset) {
  bool matched = false;
  const Walk walk =
      walkTrack(track, [&](const d88::SectorHeader& header, std::int64_t at) {
        matched = header.hasId(id);
        if (matched) {
          *found = header;
          *offset = at;
        }
        return !matched;
      });
  return matched ? Lookup::none : missOf(walk.end);
}

D88Image::Lookup D88Image::missOf(WalkEnd end) {
  switch (end) {
    case WalkEnd::noTrack:
      return Lookup::noTrack;
    case WalkEnd::fileEnd:
      return Lookup::fileEnd;
    case WalkEnd::readError:
      return Lookup::readError;
    default:
      return Lookup::notOnTrack;
  }
}

// A zero entry marks an absent track even though offset 0 is the header; so
// does any entry into the header, and one at or past the disk's end.
bool D88Image::getTrackExtent(int track, std::int64_t* start,
                              std::int64_t* end) const {
  if (!hasTrack(track)) return false;
  *start = diskBase + trackOffsets[track];
  *end = diskBase + trackEnds[track];
  return true;
}

bool D88Image::hasTrack(int track) const {
  if (!source.isOpen() || track < 0 || track >= tableEntries) return false;
  const std::uint32_t offset = trackOffsets[track];
  return offset >= static_cast<std::uint32_t>(trackTableEnd(tableEntries)) &&
         offset < diskExtent;
}

std::uint32_t D88Image::getTrackOffset(int track) const {
  return track >= 0 && track < kTrackCount ? trackOffsets[track] : 0;
}

bool D88Image::seekTrack(int track) {
  return hasTrack(track) && seekTo(diskBase + trackOffsets[track]);
}

// Leaves the cursor where it was, so that a visitor of a walk may read.
int D88Image::readBytesAt(std::int64_t position, unsigned char* dest,
                          int count) {
  if (!source.isOpen() || count <= 0 || position < 0) return 0;
  const int copied = source.copy(position, dest, count);
  if (copied < count) lastError = source.getLastError();
  return copied;
}

bool D88Image::readSectorHeader(d88::SectorHeader* header) {
  unsigned char bytes[kSectorHeaderSize];
  if (!readBytes(bytes, kSectorHeaderSize)) return false;
  *header = parseSectorHeader(bytes);
  return true;
}

bool D88Image::seekTo(std::int64_t position) {
  if (position < 0) {
    lastError = EOVERFLOW;
    return false;
  }
  cursor = position;
  return true;
}

// Copies up to count bytes from the cursor on and moves the cursor past
// them; fewer arrive only where the source ends or cannot be read.
int D88Image::copyBytes(unsigned char* dest, int count) {
  const int copied = source.copy(cursor, dest, count);
  cursor += copied;
  if (copied < count) lastError = source.getLastError();
  return copied;
}

bool D88Image::readBytes(unsigned char* dest, int count) {
  return copyBytes(dest, count) == count;
}

void D88Image::skipBytes(int count) { cursor += count; }
