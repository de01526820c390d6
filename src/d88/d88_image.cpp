#include "d88/d88_image.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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
      diskSize(0),
      diskBase(-1),
      trackOffsets{},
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
  indexDisks();
  return true;
}

void D88Image::close() {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  diskCount = 0;
  forgetSelection();
}

void D88Image::dropWindow() {
  windowLength = 0;
  streamPosition = -1;
}

void D88Image::forgetSelection() {
  dropWindow();
  diskBase = -1;
  mediaType = -1;
  diskSize = 0;
  std::memset(diskName, 0, sizeof diskName);
  writeProtect = -1;
  selectedDisk = -1;
}

// Hops from header to header. The chain ends at the first header that does
// not arrive whole, or where the next offset would leave the int range.
void D88Image::indexDisks() {
  std::int64_t offset = 0;
  unsigned char header[kDiskHeaderSize];
  while (diskCount < kMaxDisks) {
    diskOffsets[diskCount] = static_cast<int>(offset);
    if (!seekTo(offset) || !readBytes(header, kDiskHeaderSize)) return;
    offset += readLe32(header + kDiskSizeOffset);
    ++diskCount;
    if (offset < 0 || offset > INT_MAX) return;
  }
}

bool D88Image::selectDisk(int index) {
  if (file == nullptr) return false;
  forgetSelection();
  if (index < 0 || index >= diskCount) return false;

  unsigned char header[kDiskHeaderSize];
  if (!seekTo(diskOffsets[index]) || !readBytes(header, kDiskHeaderSize))
    return false;
  const unsigned char* entry = header + kTrackTableOffset;
  for (int& offset : trackOffsets) {
    offset = readLe32(entry);
    entry += 4;
  }
  mediaType = header[kMediaTypeOffset];
  writeProtect = header[kWriteProtectOffset];
  diskSize = readLe32(header + kDiskSizeOffset);
  const unsigned char* name = header + kNameOffset;
  const auto nameLength = std::find(name, name + kNameLength, 0) - name;
  std::memcpy(diskName, name, nameLength);
  diskBase = diskOffsets[index];
  selectedDisk = index;
  return true;
}

void D88Image::setSectorRange(int first, int last) {
  firstSector = first;
  lastSector = last;
}

void D88Image::setBothSides(bool flag) { bothSides = flag; }

int D88Image::readSector(int track, int c, int h, int r, int n,
                         unsigned char* dest, int maxLength) {
  d88::SectorHeader header;
  if (maxLength < 0) return 0;
  return copySector(track, c, h, r, n, dest, maxLength, &header);
}

// Finds the sector and copies at most maxLength bytes of its data; 0 when it
// is not on the track.
int D88Image::copySector(int track, int c, int h, int r, int n,
                         unsigned char* dest, int maxLength,
                         d88::SectorHeader* found) {
  if (!findSector(track, c, h, r, n, found)) return 0;
  return copyBytes(dest, std::min(found->dataSize, maxLength));
}

int D88Image::readSectors(int track, int c, int h, int r, int n,
                          unsigned char* dest, int length) {
  SectorLog none{nullptr, 0, 0};
  return readSectors(track, c, h, r, n, dest, length, &none);
}

int D88Image::readSectors(int track, int c, int h, int r, int n,
                          unsigned char* dest, int length, SectorLog* log) {
  log->count = 0;
  if (n < 0 || n > kLargestSizeCode) return 0;
  const int chunk = nominalSectorLength(n);
  int total = 0;
  while (total < length) {
    const int wanted = std::min(chunk, length - total);
    d88::SectorHeader header;
    const int got =
        copySector(track, c, h, r, n, dest + total, wanted, &header);
    if (got > 0 && log->count < log->capacity)
      log->entries[log->count++] = header;
    if (got < wanted) return total;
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
  walkTrack(track, [&](const d88::SectorHeader& header) {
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

int D88Image::visitSectorHeaders(int track, SectorVisitor visit,
                                 void* context) {
  int visited = 0;
  walkTrack(track, [&](const d88::SectorHeader& header) {
    ++visited;
    return visit(context, header);
  });
  return visited;
}

// Walks the track's records in stored order, handing each whole header to
// onHeader, which returns false to stop with the cursor at that sector's
// data. The walk also ends at a count of 0 (that header is not handed on),
// after the header whose position is its own count less one, and where a
// header or data is cut short.
template <typename OnHeader>
void D88Image::walkTrack(int track, OnHeader onHeader) {
  if (!seekTrack(track)) return;
  for (std::int64_t i = 0;; ++i) {
    d88::SectorHeader header;
    if (!readSectorHeader(&header) || header.sectorCount == 0) return;
    if (!onHeader(header)) return;
    if (i == header.sectorCount - 1) return;
    // Data cut short ends the walk at the next header, which cannot arrive.
    skipBytes(header.dataSize);
  }
}

// Leaves the cursor at the data of the first sector on the track with the ID.
bool D88Image::findSector(int track, int c, int h, int r, int n,
                          d88::SectorHeader* found) {
  bool matched = false;
  walkTrack(track, [&](const d88::SectorHeader& header) {
    matched = header.hasId(c, h, r, n);
    if (matched) *found = header;
    return !matched;
  });
  return matched;
}

bool D88Image::hasTrack(int track) const {
  return file != nullptr && trackInRange(track);
}

int D88Image::getTrackOffset(int track) const {
  return track >= 0 && track < kTrackCount ? trackOffsets[track] : 0;
}

bool D88Image::trackInRange(int track) const {
  if (track < 0 || track >= kTrackCount) return false;
  // A zero entry marks an absent track even though offset 0 is the header.
  const int offset = trackOffsets[track];
  return offset > 0 && offset <= diskSize;
}

bool D88Image::seekTrack(int track) {
  return file != nullptr && trackInRange(track) &&
         seekTo(std::int64_t{diskBase} + trackOffsets[track]);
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
