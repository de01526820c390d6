// A disk named by its data: digests over the sectors' IDs, flags and bytes
// alone, so that one disk in another container (another name, write-protect
// or media byte, a 160- or 164-entry table, tracks stored in another order
// or with padding between them, sector counts as stored, its place in a
// multi-disk file) keeps its digest, and any change of a sector's ID, flags
// or data changes it.
#pragma once

#include "d88/d88_image.h"
#include "d88/hash.h"

namespace d88 {

// SHA-1 over the track's sectors as walked, each as the bytes C, H, R, N,
// density, deleted mark and status, its data's length (4 bytes,
// little-endian) and its data as far as the file holds it. False when the
// image could not be read.
bool trackDataSha1(D88Image& image, int track,
                   unsigned char digest[Sha1::kDigestSize]);

// SHA-1 over each track of the selected disk whose start lies in the file,
// in ascending order: its number as one byte, then its digest. A track that
// shares its start with an earlier one counts with that one's digest. False
// when the image could not be read.
bool diskDataSha1(D88Image& image, unsigned char digest[Sha1::kDigestSize]);

}  // namespace d88
