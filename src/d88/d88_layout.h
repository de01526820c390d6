// The D88 disk image format, as far as the reader walks it.
//
// A file holds one or more disk images back to back; each begins with a disk
// header and the next begins disk size bytes after it.
//
// Disk header (688 bytes)
//   offset size  meaning
//        0   16  name, NUL-padded (may fill all 16 bytes)
//       16   10  not examined
//       26    1  write protect (0x00 writable, 0x10 protected)
//       27    1  media type (0x00 2D, 0x10 2DD, 0x20 2HD, 0x30 1D, 0x40 1DD)
//       28    4  disk size: bytes from this header to the next disk
//       32  656  track table: 164 offsets of each track's first sector
//                header, from the start of this header; 0 = track absent.
//                Older tools wrote a 672-byte header with 160 entries, the
//                first track starting right after them.
//
// Sector record: a sector header followed by its data
//   offset size  meaning
//        0    4  sector ID: C (cylinder), H (head), R (record), N (size code)
//        4    2  sector count: records in this track; 0 = no sectors
//        6    1  density (0x00 double, 0x40 single)
//        7    1  deleted-data mark (0x00 normal, 0x10 deleted)
//        8    1  status the imaging machine got for the sector (0x00 none,
//                0xA0 ID CRC error, 0xB0 data CRC error, 0xE0 no address
//                mark, 0xF0 no data mark)
//        9    5  not examined
//       14    2  data size: bytes of data after this header
//       16    -  data
//
// Every integer is little-endian and is assembled byte by byte.
#pragma once

#include <cstdint>

namespace d88 {

constexpr int kDiskHeaderSize = 688;
constexpr int kNameOffset = 0;
constexpr int kNameLength = 16;
constexpr int kWriteProtectOffset = 26;
constexpr int kMediaTypeOffset = 27;
constexpr int kDiskSizeOffset = 28;
constexpr int kTrackTableOffset = 32;
constexpr int kTrackCount = 164;
constexpr int kShortTrackCount = 160;
constexpr int kTrackEntrySize = 4;

// Where a table of so many entries ends, from the start of the header.
constexpr int trackTableEnd(int entries) {
  return kTrackTableOffset + kTrackEntrySize * entries;
}

constexpr int kSectorHeaderSize = 16;
constexpr int kSectorIdLength = 4;  // C, H, R, N at offsets 0 to 3
constexpr int kSectorCountOffset = 4;
constexpr int kDensityOffset = 6;
constexpr int kDeletedMarkOffset = 7;
constexpr int kStatusOffset = 8;
constexpr int kDataSizeOffset = 14;
// The data size field is 16 bits wide.
constexpr int kLargestDataSize = 0xFFFF;

constexpr int kMaxDisks = 64;

// Size codes whose nominal length 128 << N is a positive int.
constexpr int kLargestSizeCode = 23;

constexpr int nominalSectorLength(int sizeCode) { return 128 << sizeCode; }

// The name of a media type byte, or null for one that names none.
constexpr const char* mediaName(int mediaType) {
  return mediaType == 0x00   ? "2D"
         : mediaType == 0x10 ? "2DD"
         : mediaType == 0x20 ? "2HD"
         : mediaType == 0x30 ? "1D"
         : mediaType == 0x40 ? "1DD"
                             : nullptr;
}

inline int readLe16(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8;
}

// Sizes and offsets are unsigned: a value of 2^31 or more is large, not
// negative.
inline std::uint32_t readLe32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
         std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
}

// A sector's ID: the bytes C (cylinder), H (head), R (record, the sector
// number) and N (size code), the one way every part names a sector.
struct SectorId {
  int c, h, r, n;
};

inline bool operator==(const SectorId& a, const SectorId& b) {
  return a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n;
}
inline bool operator!=(const SectorId& a, const SectorId& b) {
  return !(a == b);
}
inline bool operator<(const SectorId& a, const SectorId& b) {
  if (a.c != b.c) return a.c < b.c;
  if (a.h != b.h) return a.h < b.h;
  if (a.r != b.r) return a.r < b.r;
  return a.n < b.n;
}

// A sector header as stored: its ID, the track's sector count as this
// header gives it, what the imaging machine recorded, and the data size.
struct SectorHeader {
  int c, h, r, n;
  int sectorCount;
  int density;
  int deletedMark;
  int status;
  int dataSize;

  SectorId id() const { return {c, h, r, n}; }
  bool hasId(const SectorId& wanted) const { return id() == wanted; }
  // The imaging machine marked the sector deleted or met an error reading it.
  bool flagged() const { return deletedMark != 0 || status != 0; }
};

inline SectorHeader parseSectorHeader(const unsigned char* bytes) {
  return {bytes[0],
          bytes[1],
          bytes[2],
          bytes[3],
          readLe16(bytes + kSectorCountOffset),
          bytes[kDensityOffset],
          bytes[kDeletedMarkOffset],
          bytes[kStatusOffset],
          readLe16(bytes + kDataSizeOffset)};
}

}  // namespace d88
