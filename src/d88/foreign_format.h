// Files that are no D88 image but are easily taken for one: an archive or
// another disk image format given by mistake would otherwise be indexed as
// a disk whose header is its first 688 bytes.
#pragma once

#include <cstddef>

namespace d88 {

// How many leading bytes foreignFormat looks at, at most.
constexpr int kSignatureLength = 16;

// What the bytes at the start of a file say it is ("a zip archive"), or null
// when they carry none of the signatures known here. A D88 image starts with
// its first disk's name, text that these binary magic numbers are not.
const char* foreignFormat(const unsigned char* bytes, std::size_t size);

}  // namespace d88
