// The damaged images whose findings are checked twice: as values by the
// diagnosis test, and as JSON by d88info's test. Each says what the
// builder damaged; the tests expect what that damage must give.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "test_support.h"

namespace fixture {

// Two cylinders: track 1's R 5 holds 128 bytes and its R 6 holds 512, of
// 256; track 2 stores first a copy of its R 9 with a data CRC error.
inline Bytes shortLongAndDuplicateSectors() {
  Disk disk = standardDisk(2);
  disk.sector(1, 5).data.resize(128);
  disk.sector(1, 6).data = Bytes(512, 1);
  Sector copy = disk.sector(2, 9);
  copy.status = 0xB0;
  disk.tracks[2].insert(disk.tracks[2].begin(), copy);
  return build({disk});
}

// Two cylinders: track 0's headers count 0x1000 (16, byte-swapped), track
// 2's count 17.
inline Bytes countsByteSwappedAndOneTooBig(Layout* layout) {
  Disk disk = standardDisk(2);
  disk.withSectorCount(0, 0x1000).withSectorCount(2, 17);
  return build({disk}, layout);
}

// Two cylinders cut 10 bytes into the data of track 2's sixth record, so
// that track 2 keeps five records and a header, and track 3 is lost. The
// disk's size is that of the whole image.
inline Bytes fileEndsInsideATrack(std::size_t* wholeSize, std::size_t* cut) {
  Layout layout;
  const Bytes whole = build({standardDisk(2)}, &layout);
  *wholeSize = whole.size();
  *cut = layout.sectorDataStart(0, 2, 5) + 10;
  return truncated(whole, *cut);
}

// The records 1 to 16 that track 2 loses to that cut, consecutive ones as
// one range from first to last.
inline std::vector<std::pair<int, int>> recordsLostByTheCut() {
  const Disk disk = standardDisk(2);
  const std::vector<Sector>& track = disk.tracks.at(2);
  std::vector<std::pair<int, int>> lost;
  for (int r = 1; r <= 16; ++r) {
    const bool kept = std::any_of(track.begin(), track.begin() + 6,
                                  [&](const Sector& s) { return s.r == r; });
    if (kept) continue;
    if (!lost.empty() && lost.back().second == r - 1)
      lost.back().second = r;
    else
      lost.emplace_back(r, r);
  }
  return lost;
}

// Two cylinders whose disk size field is 0.
inline Bytes sizeFieldOfZero() {
  Disk disk = standardDisk(2);
  disk.diskSizeOverride = 0;
  return build({disk});
}

// Two cylinders whose disk size field is 2^31.
inline Bytes sizeFieldOf2To31() {
  Disk disk = standardDisk(2);
  disk.diskSizeOverride = std::int64_t{1} << 31;
  return build({disk});
}

// Two cylinders whose table entries 5 and 9 are 2^24 and 0xFFFFFFFF.
inline Bytes entriesPastTheSize() {
  Disk disk = standardDisk(2);
  disk.trackOffsetOverrides[5] = 1 << 24;
  disk.trackOffsetOverrides[9] = 0xFFFFFFFF;
  return build({disk});
}

// Two cylinders of media type 0x6B.
inline Bytes mediaOfNoKnownKind() {
  Disk disk = standardDisk(2);
  disk.mediaType = 0x6B;
  return build({disk});
}

// Two cylinders followed by 1024 zero bytes.
inline Bytes zeroPaddingAfterTheLastDisk(std::size_t* diskSize) {
  const Bytes disk = build({standardDisk(2)});
  *diskSize = disk.size();
  return concat({disk, Bytes(1024, 0)});
}

// 65 empty disks.
inline Bytes sixtyFiveDisks(Layout* layout) {
  return build(std::vector<Disk>(65, Disk{}), layout);
}

// A disk whose table names no track: never formatted.
inline Bytes noTrackAtAll() { return build({Disk{}}); }

// Two tracks of 1024-byte sectors (N 3), as a high-density disk holds them:
// track 0 with 5 (5120 bytes, as a double-density track can hold), track 1
// with 8 (8192 bytes), under the media byte given.
inline Bytes highDensityTracks(int mediaType) {
  Disk disk;
  disk.mediaType = mediaType;
  for (int track = 0; track < 2; ++track)
    for (int r = 1; r <= (track == 0 ? 5 : 8); ++r)
      disk.tracks[track].push_back(
          {0, track, r, 3, sectorPattern(0, track, r, 1024), {}, {}});
  return build({disk});
}

// Two cylinders whose track 3's sectors all say C 9.
inline Bytes sectorsOfAnotherTrack() {
  Disk disk = standardDisk(2);
  for (Sector& s : disk.tracks[3]) s.c = 9;
  return build({disk});
}

}  // namespace fixture
