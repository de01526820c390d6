// What a manifest records of bytes: their size and their CRC-32, SHA-1 and
// SHA-256, in lower-case hexadecimal.
#pragma once

#include <cstddef>

#include "d88/d88_image.h"

struct Digests {
  long long size;
  char crc32[9];
  char sha1[41];
  char sha256[65];
};

void digestBytes(const unsigned char* bytes, std::size_t size, Digests* out);

// The digests of the whole image file. False when it could not be read to
// its end.
bool digestImage(D88Image& image, Digests* out);
