/*
 * Reduces a disk to SHA-1 digests of its sector data, and plain bytes or a whole image file to the
 * digests in Digests. For a disk, digestDisk sends each distinct track through hashTrack, whose
 * walk calls addSector and then addData, with one TrackHash as their shared state. The track
 * digests, each behind its track number, then feed the disk's own SHA-1. One SoleValue runs across
 * the walked tracks to find a common filler byte.
 */
#include "d88/data_identity.h"

#include <cstdio>
#include <cstring>

namespace d88 {

namespace {

// What a walk of one track hands on to the hash.
struct TrackHash {
  D88Image& image;
  Sha1 sha1;
  // Holds the last sector's result; since addSector returns it to the walk, a failed read also
  // ends the walk.
  bool readable;
  SoleValue* data;         // every byte of the sectors' data, when asked
  std::int64_t dataBytes;  // the sizes of the sectors' data, added up
};

void addLe32(Sha1* sha1, std::uint32_t value) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(value),
                                  static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16),
                                  static_cast<unsigned char>(value >> 24)};
  sha1->add(bytes, sizeof bytes);
}

// A sector's data as far as the file holds it, in pieces of a fixed buffer.
bool addData(TrackHash* hash, std::int64_t at, int size) {
  // Data may run past the end of the file, or start past it, which makes held negative. With 1000
  // bytes in the file, data at 900 and size 256, held is 100 and so is length; with data at 1010,
  // length is 0.
  const std::int64_t held = hash->image.getFileSize() - at;
  const int length = held < size ? static_cast<int>(held < 0 ? 0 : held) : size;
  // The clipped length goes in ahead of the data, so that data bytes cannot pass for part of the
  // next sector's ID.
  addLe32(&hash->sha1, static_cast<std::uint32_t>(length));
  unsigned char piece[4096];
  for (int done = 0; done < length;) {
    const int wanted = length - done < 4096 ? length - done : 4096;
    const int got = hash->image.readBytesAt(at + done, piece, wanted);
    hash->sha1.add(piece, got);
    if (hash->data != nullptr)
      hash->data->add(piece, static_cast<std::size_t>(got));
    // The range was clipped to the file's size above, so a short read here is a failure and not
    // the end of the file.
    if (got < wanted) return false;
    done += got;
  }
  return true;
}

bool addSector(void* context, const SectorHeader& header, std::int64_t offset) {
  auto* hash = static_cast<TrackHash*>(context);
  // The stored sector count is left out, so a track hashes the same whatever count its headers
  // claim.
  const unsigned char id[7] = {static_cast<unsigned char>(header.c),
                               static_cast<unsigned char>(header.h),
                               static_cast<unsigned char>(header.r),
                               static_cast<unsigned char>(header.n),
                               static_cast<unsigned char>(header.density),
                               static_cast<unsigned char>(header.deletedMark),
                               static_cast<unsigned char>(header.status)};
  hash->sha1.add(id, sizeof id);
  // Adds the size the header gives, even where addData finds fewer bytes in the file.
  hash->dataBytes += header.dataSize;
  hash->readable = addData(hash, offset + kSectorHeaderSize, header.dataSize);
  return hash->readable;
}

bool hashTrack(D88Image& image, int track,
               unsigned char digest[Sha1::kDigestSize], int* sectors,
               SoleValue* data, std::int64_t* dataBytes = nullptr) {
  TrackHash hash{image, {}, true, data, 0};
  const D88Image::Walk walk = image.visitSectorHeaders(track, addSector, &hash);
  // The digest is finished after a failed walk too; only the return value tells that it covers
  // part of the track.
  hash.sha1.finish(digest);
  if (sectors != nullptr) *sectors = walk.visited;
  if (dataBytes != nullptr) *dataBytes = hash.dataBytes;
  return hash.readable && walk.end != D88Image::WalkEnd::readError;
}

}  // namespace

void SoleValue::add(const unsigned char* bytes, std::size_t size) {
  // Bytes 7, 7, 9 take seen from kNone to 7, 7 and then kMixed, which is final and ends the loop.
  // Both markers are negative, so no byte value can equal them.
  for (std::size_t i = 0; i < size && seen != kMixed; ++i)
    seen = seen == kNone || seen == bytes[i] ? bytes[i] : kMixed;
}

bool trackDataSha1(D88Image& image, int track,
                   unsigned char digest[Sha1::kDigestSize], int* sectors) {
  return hashTrack(image, track, digest, sectors, nullptr);
}

bool digestDisk(D88Image& image, DiskDigests* digests) {
  Sha1 disk;
  SoleValue data;
  bool readable = true;
  for (int track = 0; track < kTrackCount; ++track) {
    // A start exactly at the end of the file is not listed. For an unlisted track the other arrays
    // are left unset, so readers must test listed first.
    digests->listed[track] =
        image.hasTrack(track) &&
        image.getDiskOffset() + image.getTrackOffset(track) <
            image.getFileSize();
    if (!digests->listed[track]) continue;
    int same = 0;
    // Finds the first listed track with the same start; its results are copied instead of walking
    // the same sectors again.
    while (same < track &&
           !(digests->listed[same] &&
             image.getTrackOffset(same) == image.getTrackOffset(track)))
      ++same;
    if (same < track) {
      std::memcpy(digests->tracks[track], digests->tracks[same],
                  Sha1::kDigestSize);
      digests->sectors[track] = digests->sectors[same];
      digests->dataBytes[track] = digests->dataBytes[same];
    } else {
      // The call stands left of the && so that a track is still hashed after an earlier one
      // failed.
      readable = hashTrack(image, track, digests->tracks[track],
                           &digests->sectors[track], &data,
                           &digests->dataBytes[track]) &&
                 readable;
    }
    const auto number = static_cast<unsigned char>(track);
    // The number makes a track's place count: the same data at track 3 instead of 2 gives another
    // disk digest.
    disk.add(&number, 1);
    disk.add(digests->tracks[track], Sha1::kDigestSize);
  }
  disk.finish(digests->disk);
  digests->filler = data.value();
  return readable;
}

bool diskDataSha1(D88Image& image, unsigned char digest[Sha1::kDigestSize]) {
  DiskDigests digests;
  const bool readable = digestDisk(image, &digests);
  std::memcpy(digest, digests.disk, Sha1::kDigestSize);
  return readable;
}

void Digester::add(const unsigned char* bytes, std::size_t length) {
  constexpr std::size_t kPiece = std::size_t{16} * 1024;
  size += static_cast<long long>(length);
  for (std::size_t at = 0; at < length; at += kPiece) {
    const std::size_t piece = length - at < kPiece ? length - at : kPiece;
    crc.add(bytes + at, piece);
    if (withMd5) md5.add(bytes + at, piece);
    sha1.add(bytes + at, piece);
    sha256.add(bytes + at, piece);
  }
}

void Digester::finish(Digests* out) {
  out->size = size;
  std::snprintf(out->crc32, sizeof out->crc32, "%08x",
                static_cast<unsigned>(crc.digest()));
  // Leaves a valid empty string when MD5 was not taken.
  out->md5[0] = '\0';
  if (withMd5) {
    unsigned char digest5[Md5::kDigestSize];
    md5.finish(digest5);
    toHex(digest5, sizeof digest5, out->md5);
  }
  unsigned char digest1[Sha1::kDigestSize];
  unsigned char digest256[Sha256::kDigestSize];
  sha1.finish(digest1);
  sha256.finish(digest256);
  toHex(digest1, sizeof digest1, out->sha1);
  toHex(digest256, sizeof digest256, out->sha256);
}

void digestBytes(const unsigned char* bytes, std::size_t size, Digests* out,
                 WithMd5 md5) {
  Digester digester(md5);
  digester.add(bytes, size);
  digester.finish(out);
}

bool digestImage(D88Image& image, Digests* out, WithMd5 md5) {
  Digester digester(md5);
  unsigned char piece[4096];
  const std::int64_t size = image.getFileSize();
  // A file of 10000 bytes is read as 4096, 4096 and 1808. An empty file skips the loop and gets
  // the digests of no bytes. On a short read *out stays untouched.
  for (std::int64_t at = 0; at < size;) {
    const int wanted = size - at < static_cast<std::int64_t>(sizeof piece)
                           ? static_cast<int>(size - at)
                           : static_cast<int>(sizeof piece);
    const int got = image.readBytesAt(at, piece, wanted);
    if (got < wanted) return false;
    digester.add(piece, static_cast<std::size_t>(got));
    at += got;
  }
  digester.finish(out);
  return true;
}

}  // namespace d88
