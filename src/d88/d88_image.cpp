#include "d88/d88_image.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "d88/utf8_arguments.h"

using namespace d88;

namespace {

// Paths are UTF-8. Windows' narrow calls would take them in the ANSI code
// page, so there the path goes to the file system in UTF-16.
std::FILE* openForReading(const char* path) {
#ifdef _WIN32
  static wchar_t widePath[32768];  // the longest path Windows takes
  if (!utf8ToWide(path, widePath, 32768)) {
    errno = ENOENT;
    return nullptr;
  }
  return _wfopen(widePath, L"rb");
#else
  return std::fopen(path, "rb");
#endif
}

}  // namespace

// The window's bytes are read only where a fill has put them.
// cppcheck-suppress uninitMemberVar
D88Image::D88Image()
    : file(nullptr),
      diskCount(0),
      firstSector(1),
      lastSector(16),
      diskOffsets{},
      fileSize(0),
      indexEnd(0),
      moreDisks(false),
      diskSize(0),
      diskExtent(0),
      diskBase(-1),
      trackOffsets{},
      trackEnds{},
      tableEntries(0),
      mediaType(-1),
      diskName{},
      writeProtect(-1),
      bothSides(true),
      selectedDisk(-1),
      lastError(0),
      cursor(0),
      windowStart(0),
      windowLength(0),
      streamPosition(-1) {}

D88Image::~D88Image() { close(); }

bool D88Image::open(const char* path) {
  close();
  lastError = 0;
  if (path == nullptr) return true;
  file = openForReading(path);
  if (file == nullptr) {
    lastError = errno;
    return false;
  }
  // The window is the reader's buffer; the stream keeps none of its own.
  std::setvbuf(file, nullptr, _IONBF, 0);
  // A directory or a pipe opens but fails its first read; it then holds no
  // disk, and the reason is kept.
  unsigned char first;
  if (seekTo(0) && (copyBytes(&first, 1) == 1 || lastError == 0) &&
      measureFile())
    indexDisks();
  return true;
}

void D88Image::close() {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  diskCount = 0;
  fileSize = 0;
  indexEnd = 0;
  moreDisks = false;
  forgetSelection();
}

void D88Image::dropWindow() {
  windowLength = 0;
  streamPosition = -1;
}

void D88Image::forgetSelection() {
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

bool D88Image::measureFile() {
  if (std::fseek(file, 0, SEEK_END) != 0) {
    lastError = errno;
    return false;
  }
  const long size = std::ftell(file);
  streamPosition = size;
  if (size < 0) {
    lastError = errno;
    return false;
  }
  fileSize = size;
  return true;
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
        diskCount = 1;
        offset = fileSize;
      }
      break;
    }
    if (diskCount == kMaxDisks) {
      moreDisks = true;
      break;
    }
    diskOffsets[diskCount++] = offset;
    offset += size;
  }
  indexEnd = offset;
}

bool D88Image::readDiskHeader(std::int64_t offset, unsigned char* header) {
  return offset + kDiskHeaderSize <= fileSize && seekTo(offset) &&
         readBytes(header, kDiskHeaderSize);
}

bool D88Image::selectDisk(int index) {
  if (file == nullptr) return false;
  forgetSelection();
  if (index < 0 || index >= diskCount) return false;

  unsigned char header[kDiskHeaderSize];
  if (!readDiskHeader(diskOffsets[index], header)) return false;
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
  Lookup lookup;
  if (maxLength < 0) return 0;
  return copySector(track, c, h, r, n, dest, maxLength, &header, &lookup);
}

// Finds the sector and copies at most maxLength bytes of its data; 0 when it
// is not on the track. `lookup` says why nothing or less arrived.
int D88Image::copySector(int track, int c, int h, int r, int n,
                         unsigned char* dest, int maxLength,
                         d88::SectorHeader* found, Lookup* lookup) {
  *lookup = findSector(track, c, h, r, n, found);
  if (*lookup != Lookup::none) return 0;
  const int wanted = std::min(found->dataSize, maxLength);
  const int copied = copyBytes(dest, wanted);
  if (copied < wanted)
    *lookup = lastError != 0 ? Lookup::readError : Lookup::fileEnd;
  return copied;
}

int D88Image::readSectors(int track, int c, int h, int r, int n,
                          unsigned char* dest, int length) {
  SectorLog none{nullptr, 0, 0, {}};
  return readSectors(track, c, h, r, n, dest, length, &none);
}

int D88Image::readSectors(int track, int c, int h, int r, int n,
                          unsigned char* dest, int length, SectorLog* log) {
  log->count = 0;
  log->stop = {};
  int total = 0;
  while (total < length) {
    d88::SectorHeader header{};
    Lookup lookup = Lookup::notOnTrack;
    const bool sizeable = n >= 0 && n <= kLargestSizeCode;
    const int wanted =
        sizeable ? std::min(nominalSectorLength(n), length - total) : 0;
    const int got = sizeable ? copySector(track, c, h, r, n, dest + total,
                                          wanted, &header, &lookup)
                             : 0;
    if (got > 0 && log->count < log->capacity)
      log->entries[log->count++] = header;
    if (!sizeable || got < wanted) {
      const RunStop why = lookup == Lookup::none ? RunStop::shortData : lookup;
      log->stop = {why, track, c, h, r, n, header.dataSize};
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
// the track's end, and where a header or data is cut short.
template <typename OnHeader>
D88Image::Walk D88Image::walkTrack(int track, OnHeader onHeader) {
  Walk walk{0, WalkEnd::noTrack, 0};
  if (!seekTrack(track)) return walk;
  const std::int64_t end = diskBase + trackEnds[track];
  for (std::int64_t position = 0;; ++position) {
    walk.endOffset = cursor;
    if (cursor >= end) {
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
D88Image::Lookup D88Image::findSector(int track, int c, int h, int r, int n,
                                      d88::SectorHeader* found) {
  bool matched = false;
  const Walk walk =
      walkTrack(track, [&](const d88::SectorHeader& header, std::int64_t) {
        matched = header.hasId(c, h, r, n);
        if (matched) *found = header;
        return !matched;
      });
  if (matched) return Lookup::none;
  switch (walk.end) {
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
bool D88Image::hasTrack(int track) const {
  if (file == nullptr || track < 0 || track >= tableEntries) return false;
  const std::uint32_t offset = trackOffsets[track];
  return offset >= static_cast<std::uint32_t>(trackTableEnd(tableEntries)) &&
         offset < diskExtent;
}

std::uint32_t D88Image::getTrackOffset(int track) const {
  return track >= 0 && track < kTrackCount ? trackOffsets[track] : 0;
}

std::int64_t D88Image::getTrackEnd(int track) const {
  return hasTrack(track) ? trackEnds[track] : 0;
}

bool D88Image::seekTrack(int track) {
  return hasTrack(track) && seekTo(diskBase + trackOffsets[track]);
}

bool D88Image::readSectorHeader(d88::SectorHeader* header) {
  unsigned char bytes[kSectorHeaderSize];
  if (!readBytes(bytes, kSectorHeaderSize)) return false;
  *header = parseSectorHeader(bytes);
  return true;
}

// A position that the stream's offset type cannot hold is a failed seek.
bool D88Image::seekTo(std::int64_t position) {
  if (position < 0 || position > LONG_MAX) {
    lastError = EOVERFLOW;
    return false;
  }
  cursor = position;
  return true;
}

// Copies up to count bytes from the cursor on and moves the cursor past
// them; fewer arrive only where the file ends or cannot be read.
int D88Image::copyBytes(unsigned char* dest, int count) {
  int copied = 0;
  while (copied < count && (windowHolds(cursor) || fillWindowAt(cursor))) {
    const auto offset = static_cast<int>(cursor - windowStart);
    const int chunk = std::min(count - copied, windowLength - offset);
    std::memcpy(dest + copied, window + offset, chunk);
    copied += chunk;
    cursor += chunk;
  }
  return copied;
}

bool D88Image::readBytes(unsigned char* dest, int count) {
  return copyBytes(dest, count) == count;
}

void D88Image::skipBytes(int count) { cursor += count; }

bool D88Image::windowHolds(std::int64_t position) const {
  return position >= windowStart && position - windowStart < windowLength;
}

// Reads the stretch of the file at position into the window. When position
// lies ahead of what the window holds and the window has room for it, the
// bytes up to it are read too, so that a walk that skipped past the window's
// end still goes on without a seek; otherwise the window starts again at
// position. False, with the reason kept, when position does not arrive (a
// read that meets the end of the file is no error of the system's).
bool D88Image::fillWindowAt(std::int64_t position) {
  const std::int64_t end = windowStart + windowLength;
  const bool extends = windowLength > 0 && position >= end &&
                       position - windowStart + kWindowFill <= kWindowCapacity;
  const std::int64_t from = extends ? end : position;
  if (!extends) {
    windowStart = position;
    windowLength = 0;
  }
  if (from > LONG_MAX) {
    lastError = EOVERFLOW;
    return false;
  }
  if (streamPosition != from &&
      std::fseek(file, static_cast<long>(from), SEEK_SET) != 0) {
    lastError = errno;
    streamPosition = -1;
    return false;
  }
  const auto wanted = static_cast<std::size_t>(position - from + kWindowFill);
  const std::size_t got = std::fread(window + windowLength, 1, wanted, file);
  streamPosition = from + static_cast<std::int64_t>(got);
  windowLength += static_cast<int>(got);
  if (windowHolds(position)) return true;
  lastError = std::ferror(file) ? errno : 0;
  return false;
}
