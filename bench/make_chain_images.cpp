// Writes the images whose one track is a chain of millions of zero-data
// headers, each with an ID of its own, whose counts never end the walk:
// 2^22 headers (64 MB) and 2^24 (268 MB); and a track of 65,535 records of
// 128 bytes with as many IDs. A listing's memory must not follow the
// headers, and its map must cost no more than twice the listing.
#include <cstdio>
#include <string>

#include "d88_builder.h"

using fixture::Bytes;
using fixture::Disk;
using fixture::Sector;

namespace {

constexpr int kHeaderSize = 16;
constexpr int kDiskSizeOffset = 28;

// Header i: C, H and R from its number, N 0; the first counts 2 and every
// other 1, so that no header's position is its count less one.
Sector chainHeader(long i) {
  return {static_cast<int>(i >> 16 & 0xFF),
          static_cast<int>(i >> 8 & 0xFF),
          static_cast<int>(i & 0xFF),
          0,
          {},
          i == 0 ? 2 : 1,
          0};
}

// The builder lays out the disk header and the first record; the others
// are appended as the builder writes a record, and the size set after.
bool saveChain(const std::string& path, long headers) {
  Disk disk;
  disk.tracks[0].push_back(chainHeader(0));
  Bytes bytes = fixture::build({disk});
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const long long size =
      static_cast<long long>(bytes.size()) + (headers - 1) * kHeaderSize;
  for (int i = 0; i < 4; ++i)
    bytes[kDiskSizeOffset + i] = static_cast<unsigned char>(size >> 8 * i);
  bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  Disk one;
  for (long i = 1; i < headers && written; ++i) {
    one.tracks[0] = {chainHeader(i)};
    const Bytes record = fixture::build({one});
    const std::size_t start = record.size() - kHeaderSize;
    written = std::fwrite(record.data() + start, 1, kHeaderSize, out) ==
              static_cast<std::size_t>(kHeaderSize);
  }
  return std::fclose(out) == 0 && written;
}

Bytes longTrack() {
  Disk disk;
  for (int i = 0; i < 65535; ++i)
    disk.tracks[0].push_back(
        {i >> 8, 0, i & 0xFF, 0, Bytes(128, 0xE5), 65535, {}});
  return fixture::build({disk});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: make_chain_images DIRECTORY\n");
    return 1;
  }
  const std::string dir = argv[1];
  const bool saved = saveChain(dir + "/chain-64m.d88", 1L << 22) &&
                     saveChain(dir + "/chain-268m.d88", 1L << 24) &&
                     fixture::saveBytes(dir + "/long-track.d88", longTrack());
  if (!saved) std::fprintf(stderr, "cannot write into %s\n", argv[1]);
  return saved ? 0 : 1;
}
