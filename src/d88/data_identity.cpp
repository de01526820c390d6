#include "d88/data_identity.h"

#include <cstring>

namespace d88 {

namespace {

// What a walk of one track hands on to the hash.
struct TrackHash {
  D88Image& image;
  Sha1 sha1;
  bool readable;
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
  const std::int64_t held = hash->image.getFileSize() - at;
  const int length = held < size ? static_cast<int>(held < 0 ? 0 : held) : size;
  addLe32(&hash->sha1, static_cast<std::uint32_t>(length));
  unsigned char piece[4096];
  for (int done = 0; done < length;) {
    const int wanted = length - done < 4096 ? length - done : 4096;
    const int got = hash->image.readBytesAt(at + done, piece, wanted);
    hash->sha1.add(piece, got);
    if (got < wanted) return false;
    done += got;
  }
  return true;
}

bool addSector(void* context, const SectorHeader& header, std::int64_t offset) {
  auto* hash = static_cast<TrackHash*>(context);
  const unsigned char id[7] = {static_cast<unsigned char>(header.c),
                               static_cast<unsigned char>(header.h),
                               static_cast<unsigned char>(header.r),
                               static_cast<unsigned char>(header.n),
                               static_cast<unsigned char>(header.density),
                               static_cast<unsigned char>(header.deletedMark),
                               static_cast<unsigned char>(header.status)};
  hash->sha1.add(id, sizeof id);
  hash->readable = addData(hash, offset + kSectorHeaderSize, header.dataSize);
  return hash->readable;
}

}  // namespace

bool trackDataSha1(D88Image& image, int track,
                   unsigned char digest[Sha1::kDigestSize]) {
  TrackHash hash{image, {}, true};
  const D88Image::Walk walk = image.visitSectorHeaders(track, addSector, &hash);
  hash.sha1.finish(digest);
  return hash.readable && walk.end != D88Image::WalkEnd::readError;
}

bool diskDataSha1(D88Image& image, unsigned char digest[Sha1::kDigestSize]) {
  unsigned char tracks[kTrackCount][Sha1::kDigestSize];
  Sha1 disk;
  bool readable = true;
  for (int track = 0; track < kTrackCount; ++track) {
    if (!image.hasTrack(track) ||
        image.getDiskOffset() + image.getTrackOffset(track) >=
            image.getFileSize())
      continue;
    int same = 0;
    while (same < track &&
           !(image.hasTrack(same) &&
             image.getTrackOffset(same) == image.getTrackOffset(track)))
      ++same;
    if (same < track)
      std::memcpy(tracks[track], tracks[same], Sha1::kDigestSize);
    else
      readable = trackDataSha1(image, track, tracks[track]) && readable;
    const unsigned char number = static_cast<unsigned char>(track);
    disk.add(&number, 1);
    disk.add(tracks[track], Sha1::kDigestSize);
  }
  disk.finish(digest);
  return readable;
}

}  // namespace d88
