// Builds D88 image bytes from a description, for tests and the sample image.
//
// Every field can be overridden so that a hostile image is one line: a track
// table entry, a disk size, a sector's count or data size, and the built
// bytes can be cut short at any offset the layout names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<unsigned char>;

struct Sector {
  int c, h, r, n;
  Bytes data;
  std::optional<int> sectorCount;  // default: the number of sectors stored
  std::optional<int> dataSize;     // default: the length of data
  int density = 0;
  int deletedMark = 0;
  int status = 0;
};

struct Disk {
  std::string name;  // up to 16 bytes are stored
  int mediaType = 0;
  int writeProtect = 0;
  std::map<int, std::vector<Sector>> tracks;  // track index -> stored order
  std::map<int, std::int64_t> trackOffsetOverrides;  // raw table entries
  std::optional<std::int64_t> diskSizeOverride;
  // 160 writes the 672-byte header of older tools: its table holds 160
  // entries, and the first track starts right after them.
  int tableEntries = 164;
  // Entries of absent tracks hold the disk's size, as some tools write them.
  bool absentEntriesAtDiskEnd = false;
  // Tracks are stored in descending order instead of ascending, with this
  // many zero bytes after each.
  bool tracksStoredBackwards = false;
  std::size_t paddingAfterTrack = 0;

  // The data the description holds for the first sector of the track with
  // record number r.
  const Bytes& data(int track, int r) const;
  // The data of records first..last of the track, one after another.
  Bytes run(int track, int first, int last) const;

  // The first sector of the track with record number r.
  Sector& sector(int track, int r);

  Disk& withTrackAbsent(int track);
  Disk& withTrackRecords(int track, int first, int last);
  // Every header of the track stores this sector count.
  Disk& withSectorCount(int track, int count);
  // Every byte of every sector's data holds the value, as on a disk
  // formatted and never written.
  Disk& withEveryByte(int value);
};

// Where the builder put things, as file offsets.
struct Layout {
  std::vector<std::size_t> diskStart;
  // By disk, then track: each sector header's offset, in stored order.
  std::vector<std::map<int, std::vector<std::size_t>>> sectorHeaderStart;

  std::size_t sectorDataStart(int disk, int track, int position) const;
};

// Bytes of a sector that name its track, record and disk seed in the first
// three bytes, so that no two sectors of a fixture hold the same data.
Bytes sectorPattern(int seed, int track, int r, int length);

// A two-sided disk of `cylinders` cylinders, 16 sectors of 256 bytes per
// track, stored in a shuffled order that differs from track to track.
Disk standardDisk(int cylinders = 80, int seed = 0);

// A single-sided 1DD disk laid out one table entry per cylinder: track index
// c holds C c, H 0, records 1 to 16 in stored order.
Disk singleSidedDisk(int cylinders, int seed = 0);

Bytes build(const std::vector<Disk>& disks, Layout* layout = nullptr);

Bytes truncated(Bytes bytes, std::size_t length);

// Writes the bytes to a new or truncated file. False when any step fails.
bool saveBytes(const std::string& path, const Bytes& bytes);

}  // namespace fixture
