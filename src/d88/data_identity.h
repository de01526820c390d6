// What an image is: the digests of its file as collections keep them, and a
// disk named by its data: digests over the sectors' IDs, flags and bytes
// alone, so that one disk in another container (another name, write-protect
// or media byte, a 160- or 164-entry table, tracks stored in another order
// or with padding between them, sector counts as stored, its place in a
// multi-disk file) keeps its digest, and any change of a sector's ID, flags
// or data changes it.
#pragma once

#include "d88/d88_image.h"
#include "d88/hash.h"

namespace d88 {

// Whether a pass over bytes also takes their MD5, which only lists that
// name files by it need.
enum class WithMd5 : bool { no, yes };

// Bytes by their size and their CRC-32, MD5 (empty when not taken), SHA-1
// and SHA-256, in lower-case hexadecimal (CRC-32 as 8 digits).
struct Digests {
  long long size;
  char crc32[9];
  char md5[33];
  char sha1[41];
  char sha256[65];
};

// All the digests of bytes given in pieces, in one pass: each stretch of
// 16 KiB goes through every digest while it is in the cache. One use.
class Digester {
 public:
  explicit Digester(WithMd5 md5 = WithMd5::no) : withMd5(md5 == WithMd5::yes) {}
  void add(const unsigned char* bytes, std::size_t length);
  void finish(Digests* out);

 private:
  Crc32 crc;
  Md5 md5;
  Sha1 sha1;
  Sha256 sha256;
  long long size = 0;
  bool withMd5;
};

void digestBytes(const unsigned char* bytes, std::size_t size, Digests* out,
                 WithMd5 md5 = WithMd5::no);

// Whether bytes taken in pieces all hold one value, as a blank disk's
// filler does, and which.
class SoleValue {
 public:
  void add(const unsigned char* bytes, std::size_t size);
  // The value every byte added holds; -1 when they differ or none came.
  int value() const { return seen < 0 ? -1 : seen; }

 private:
  static constexpr int kNone = -2, kMixed = -1;
  int seen = kNone;
};

// The digests of the whole file the image is read from. False when it could
// not be read to its end.
bool digestImage(D88Image& image, Digests* out, WithMd5 md5 = WithMd5::no);

// The data digests of the selected disk and of each of its tracks whose
// start lies in the file (`listed`), as diskDataSha1 and trackDataSha1 give
// them, each track walked once, and the one value every byte of the
// sectors' data holds (-1 when they differ or the disk has none).
struct DiskDigests {
  bool listed[kTrackCount];
  int sectors[kTrackCount];  // how many each walk took in
  // The sizes of their data that each walk took in, added up.
  std::int64_t dataBytes[kTrackCount];
  unsigned char tracks[kTrackCount][Sha1::kDigestSize];
  unsigned char disk[Sha1::kDigestSize];
  int filler;
};

// False when the image could not be read.
bool digestDisk(D88Image& image, DiskDigests* digests);

// SHA-1 over the track's sectors as walked, each as the bytes C, H, R, N,
// density, deleted mark and status, its data's length (4 bytes,
// little-endian) and its data as far as the file holds it; how many there
// were goes to *sectors when given. False when the image could not be read.
bool trackDataSha1(D88Image& image, int track,
                   unsigned char digest[Sha1::kDigestSize],
                   int* sectors = nullptr);

// SHA-1 over each track of the selected disk whose start lies in the file,
// in ascending order: its number as one byte, then its digest. A track that
// shares its start with an earlier one counts with that one's digest. False
// when the image could not be read.
bool diskDataSha1(D88Image& image, unsigned char digest[Sha1::kDigestSize]);

}  // namespace d88
