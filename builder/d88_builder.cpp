/*
 * Turns in-memory descriptions of disks, tracks and sectors into the bytes of a D88 image, and
 * makes the standard disks and byte patterns that go into them. A caller takes a ready-made disk,
 * alters it through the chainable editing methods, and passes it to the build step, which
 * serialises each disk in turn onto one growing buffer. Header fields normally follow from the
 * data, but an optional value set on a sector or disk replaces the derived one, so an image can
 * contradict itself on purpose. A layout passed to the build records where disks and sector
 * headers landed.
 */
#include "d88_builder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace fixture {
namespace {

constexpr std::size_t kSectorHeaderSize = 16;
constexpr int kTrackEntries = 164;

// Little-endian, low byte first; higher bits are dropped, so 65535 is stored as FF FF and 65536 as
// 00 00.
void put16(Bytes& bytes, std::size_t at, std::int64_t value) {
  bytes[at] = static_cast<unsigned char>(value & 0xff);
  bytes[at + 1] = static_cast<unsigned char>(value >> 8 & 0xff);
}

void put32(Bytes& bytes, std::size_t at, std::int64_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<unsigned char>(value >> 8 * i & 0xff);
}

void appendSector(Bytes& out, const Sector& sector, std::size_t stored) {
  const std::size_t at = out.size();
  out.resize(at + kSectorHeaderSize);
  out[at] = static_cast<unsigned char>(sector.c);
  out[at + 1] = static_cast<unsigned char>(sector.h);
  out[at + 2] = static_cast<unsigned char>(sector.r);
  out[at + 3] = static_cast<unsigned char>(sector.n);
  put16(out, at + 4, sector.sectorCount.value_or(static_cast<int>(stored)));
  out[at + 6] = static_cast<unsigned char>(sector.density);
  out[at + 7] = static_cast<unsigned char>(sector.deletedMark);
  out[at + 8] = static_cast<unsigned char>(sector.status);
  // Only the header field follows the override; the data below is appended at its real length, so
  // the two may differ.
  put16(out, at + 14,
        sector.dataSize.value_or(static_cast<int>(sector.data.size())));
  out.insert(out.end(), sector.data.begin(), sector.data.end());
}

void appendDisk(Bytes& out, const Disk& disk, Layout* layout) {
  const std::size_t start = out.size();
  const std::size_t headerSize = 32 + 4 * disk.tableEntries;
  // The resize zero-fills the header, so a track without sectors keeps table entry 0 and a short
  // name is zero-padded.
  out.resize(start + headerSize);
  std::copy_n(disk.name.begin(), std::min<std::size_t>(disk.name.size(), 16),
              out.begin() + start);
  out[start + 26] = static_cast<unsigned char>(disk.writeProtect);
  out[start + 27] = static_cast<unsigned char>(disk.mediaType);
  std::map<int, std::vector<std::size_t>> headers;
  std::vector<int> order;
  for (const auto& entry : disk.tracks) order.push_back(entry.first);
  if (disk.tracksStoredBackwards) std::reverse(order.begin(), order.end());
  for (int track : order) {
    const std::vector<Sector>& sectors = disk.tracks.at(track);
    // Table offsets count from this disk's start, whereas the header positions kept for the layout
    // count from the start of the whole image.
    put32(out, start + 32 + 4 * track, out.size() - start);
    for (const Sector& sector : sectors) {
      headers[track].push_back(out.size());
      appendSector(out, sector, sectors.size());
    }
    out.resize(out.size() + disk.paddingAfterTrack);
  }
  const auto size = static_cast<std::int64_t>(out.size() - start);
  if (disk.absentEntriesAtDiskEnd)
    for (int track = 0; track < disk.tableEntries; ++track)
      if (disk.tracks.count(track) == 0)
        put32(out, start + 32 + 4 * track, size);
  // Overrides come after the computed and absent entries, so they win over both.
  for (const auto& [track, offset] : disk.trackOffsetOverrides)
    put32(out, start + 32 + 4 * track, offset);
  put32(out, start + 28, disk.diskSizeOverride.value_or(size));
  if (layout != nullptr) {
    layout->diskStart.push_back(start);
    layout->sectorHeaderStart.push_back(headers);
  }
}

}  // namespace

const Bytes& Disk::data(int track, int r) const {
  for (const Sector& sector : tracks.at(track))
    if (sector.r == r) return sector.data;
  throw std::out_of_range("no such sector in the fixture");
}

// Joins records in R order, whatever their stored order: R 1 to 4 of 256 bytes give 1024 bytes. A
// missing R throws, and first above last gives an empty result.
Bytes Disk::run(int track, int first, int last) const {
  Bytes bytes;
  for (int r = first; r <= last; ++r) {
    const Bytes& sector = data(track, r);
    bytes.insert(bytes.end(), sector.begin(), sector.end());
  }
  return bytes;
}

Sector& Disk::sector(int track, int r) {
  for (Sector& sector : tracks.at(track))
    if (sector.r == r) return sector;
  throw std::out_of_range("no such sector in the fixture");
}

Disk& Disk::withTrackAbsent(int track) {
  tracks.erase(track);
  return *this;
}

// Even when no record is left the track stays in the map, so its table entry still gets an offset,
// unlike a track removed altogether.
Disk& Disk::withTrackRecords(int track, int first, int last) {
  auto& sectors = tracks.at(track);
  sectors.erase(std::remove_if(sectors.begin(), sectors.end(),
                               [&](const Sector& sector) {
                                 return sector.r < first || sector.r > last;
                               }),
                sectors.end());
  return *this;
}

Disk& Disk::withSectorCount(int track, int count) {
  for (Sector& sector : tracks.at(track)) sector.sectorCount = count;
  return *this;
}

Disk& Disk::withEveryByte(int value) {
  for (auto& [track, sectors] : tracks)
    for (Sector& sector : sectors)
      std::fill(sector.data.begin(), sector.data.end(),
                static_cast<unsigned char>(value));
  return *this;
}

// The position is the stored order within the track, not R.
std::size_t Layout::sectorDataStart(int disk, int track, int position) const {
  return sectorHeaderStart.at(disk).at(track).at(position) + kSectorHeaderSize;
}

// The first three bytes name the track, R and seed, modulo 256; shorter data keeps just the
// formula. For seed 0, track 16, R 1, byte 3 is 21 + 208 + 29 = 258, stored as 2.
Bytes sectorPattern(int seed, int track, int r, int length) {
  Bytes bytes(length);
  for (int i = 0; i < length; ++i)
    bytes[i] =
        static_cast<unsigned char>(i * 7 + track * 13 + r * 29 + seed * 101);
  if (length >= 3) {
    bytes[0] = static_cast<unsigned char>(track);
    bytes[1] = static_cast<unsigned char>(r);
    bytes[2] = static_cast<unsigned char>(seed);
  }
  return bytes;
}

namespace {

// Sixteen 256-byte records with ID (c, h, 1..16, 1), stored in an order that
// differs from track to track: 7 is prime to 16, so it visits every record.
void addShuffledTrack(Disk& disk, int track, int c, int h, int seed) {
  auto& sectors = disk.tracks[track];
  for (int position = 0; position < 16; ++position) {
    // Track 0 stores R 1, 8, 15, 6 and so on; track 1 starts 2, 9, 16, 7.
    const int r = (position * 7 + track) % 16 + 1;
    sectors.push_back({c, h, r, 1, sectorPattern(seed, track, r, 256), {}, {}});
  }
}

}  // namespace

Disk standardDisk(int cylinders, int seed) {
  Disk disk;
  disk.name = "DISK" + std::to_string(seed);
  disk.mediaType = 0x10;
  for (int track = 0; track < 2 * cylinders && track < kTrackEntries; ++track)
    addShuffledTrack(disk, track, track / 2, track % 2, seed);
  return disk;
}

Disk singleSidedDisk(int cylinders, int seed) {
  Disk disk;
  disk.name = "SINGLE" + std::to_string(seed);
  disk.mediaType = 0x40;
  // Here the table index is the cylinder itself, with H 0, so consecutive entries are consecutive
  // cylinders.
  for (int c = 0; c < cylinders && c < kTrackEntries; ++c)
    addShuffledTrack(disk, c, c, 0, seed);
  return disk;
}

Bytes build(const std::vector<Disk>& disks, Layout* layout) {
  Bytes out;
  for (const Disk& disk : disks) appendDisk(out, disk, layout);
  return out;
}

Bytes truncated(Bytes bytes, std::size_t length) {
  bytes.resize(std::min(length, bytes.size()));
  return bytes;
}

bool saveBytes(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed even after a short write, and a failed close counts as failure because
  // buffered bytes may be written only then.
  return std::fclose(file) == 0 && written;
}

}  // namespace fixture
