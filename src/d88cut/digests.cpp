/*
 * Takes size, CRC-32, SHA-1 and SHA-256 in a single pass over the bytes. digestBytes does it for
 * memory, digestImage for a file read in 64 KiB pieces, both through Digesting.
 */
#include "d88cut/digests.h"

#include <cstdio>

#include "d88/hash.h"

namespace {

// Digests taken in pieces.
struct Digesting {
  d88::Crc32 crc;
  d88::Sha1 sha1;
  d88::Sha256 sha256;
  long long size = 0;

  void add(const unsigned char* bytes, std::size_t length) {
    crc.add(bytes, length);
    sha1.add(bytes, length);
    sha256.add(bytes, length);
    size += static_cast<long long>(length);
  }
  void finish(Digests* out) {
    unsigned char digest1[d88::Sha1::kDigestSize];
    unsigned char digest256[d88::Sha256::kDigestSize];
    sha1.finish(digest1);
    sha256.finish(digest256);
    out->size = size;
    // Leading zeros are kept, so eight digits and the NUL fill the field exactly.
    std::snprintf(out->crc32, sizeof out->crc32, "%08x",
                  static_cast<unsigned>(crc.digest()));
    d88::toHex(digest1, sizeof digest1, out->sha1);
    d88::toHex(digest256, sizeof digest256, out->sha256);
  }
};

}  // namespace

void digestBytes(const unsigned char* bytes, std::size_t size, Digests* out) {
  Digesting digesting;
  digesting.add(bytes, size);
  digesting.finish(out);
}

bool digestImage(D88Image& image, Digests* out) {
  Digesting digesting;
  // Static, to keep 64 KiB off the stack; calls share it and must not overlap.
  static unsigned char piece[1 << 16];
  const std::int64_t size = image.getFileSize();
  for (std::int64_t at = 0; at < size;) {
    const int wanted = size - at < static_cast<std::int64_t>(sizeof piece)
                           ? static_cast<int>(size - at)
                           : static_cast<int>(sizeof piece);
    const int got = image.readBytesAt(at, piece, wanted);
    // Returns before finish, so the caller's digests stay untouched after a short read.
    if (got < wanted) return false;
    digesting.add(piece, static_cast<std::size_t>(got));
    at += got;
  }
  digesting.finish(out);
  return true;
}
