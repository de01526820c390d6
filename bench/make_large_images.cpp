// Writes the large images the benchmarks measure the bounds on, each named
// on the command line, into a directory. Each is one disk whose track 0 is
// a long chain of 16-byte records (headers whose data size is 0) written as
// they are made, so that the whole image is never held:
//   chain-64m, chain-268m    2^22 and 2^24 headers, each with an ID of its
//                            own, whose counts never end the walk
//   long-track               65,535 records of 128 bytes with as many IDs
//   repeated-ids-201m        12.6 million headers, each ID three times
//   crowded-268m             2^24 headers, 2,049 IDs to each C and H
//   wanted-at-chain-end-64m, -256m
//                            the sectors d88cut reads, at the end of one
//                            chain that every table entry starts
//   overflow-chain-64m, -256m
//                            the same, with 39,196 headers of the entries'
//                            own families first: far more than the
//                            reader's fixed index holds
//   shared-chain-a, -b       2^20 headers that every table entry starts; in
//                            B every 65,536th carries a status
// and one of another kind, built and written a disk at a time:
//   many-disks-254m          64 disks (as many as a file holds), each of 160
//                            tracks of 25 sectors of 1 KiB, every sector's
//                            data a pattern of its own
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "d88/d88_layout.h"
#include "d88_builder.h"

using fixture::Bytes;
using fixture::Disk;
using fixture::Sector;

namespace {

constexpr int kRecord = d88::kSectorHeaderSize;

// One header of no data, as the chain records are written.
struct Record {
  int c, h, r, n;
  int count;
  int status = 0;
};

void putRecord(const Record& record, unsigned char* at) {
  std::memset(at, 0, kRecord);
  at[0] = static_cast<unsigned char>(record.c);
  at[1] = static_cast<unsigned char>(record.h);
  at[2] = static_cast<unsigned char>(record.r);
  at[3] = static_cast<unsigned char>(record.n);
  at[d88::kSectorCountOffset] = static_cast<unsigned char>(record.count);
  at[d88::kSectorCountOffset + 1] =
      static_cast<unsigned char>(record.count >> 8);
  at[d88::kStatusOffset] = static_cast<unsigned char>(record.status);
}

// The chain's records, by their number.
using Chain = std::function<Record(std::uint32_t)>;

// The built image, with `count` records of the chain put in at offset `at`
// (the start of track 0's records, or after them) and the disk's size grown
// to hold them.
bool saveWithChain(const std::string& path, Bytes image, std::size_t at,
                   std::uint32_t count, const Chain& chain) {
  const auto size =
      static_cast<std::uint32_t>(image.size() + std::uint64_t{kRecord} * count);
  for (int i = 0; i < 4; ++i)
    image[d88::kDiskSizeOffset + i] = static_cast<unsigned char>(size >> 8 * i);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool written = std::fwrite(image.data(), 1, at, out) == at;
  constexpr std::uint32_t kChunk = 4096;
  unsigned char chunk[kRecord * kChunk];
  for (std::uint32_t i = 0; written && i < count; i += kChunk) {
    const std::uint32_t records = std::min(kChunk, count - i);
    for (std::uint32_t k = 0; k < records; ++k)
      putRecord(chain(i + k), chunk + kRecord * k);
    written = std::fwrite(chunk, kRecord, records, out) == records;
  }
  const std::size_t rest = image.size() - at;
  written = written && std::fwrite(image.data() + at, 1, rest, out) == rest;
  return std::fclose(out) == 0 && written;
}

// A disk of nothing but the chain on track 0, every entry starting it when
// `shared`: the builder lays out its first record, the others follow.
bool saveChain(const std::string& path, std::uint32_t count, const Chain& chain,
               bool shared = false) {
  const Record first = chain(0);
  Disk disk;
  disk.tracks[0] = {{first.c, first.h, first.r, first.n, {}, first.count, {}}};
  disk.tracks[0][0].status = first.status;
  if (shared)
    for (int track = 1; track < d88::kTrackCount; ++track)
      disk.trackOffsetOverrides[track] = d88::kDiskHeaderSize;
  const Bytes image = fixture::build({disk});
  return saveWithChain(path, image, image.size(), count - 1,
                       [&chain](std::uint32_t i) { return chain(i + 1); });
}

// C, H and R from the number, N 0; the first counts 2 and every other 1,
// so that no header's position is its count less one.
Record ownId(std::uint32_t i) {
  return {static_cast<int>(i >> 16 & 0xFF), static_cast<int>(i >> 8 & 0xFF),
          static_cast<int>(i & 0xFF), 0, i == 0 ? 2 : 1};
}

// Each ID three times: the chain of IDs of their own, run through thrice.
Chain repeatedIds(std::uint32_t count) {
  return [count](std::uint32_t i) { return ownId(i % (count / 3)); };
}

// 2,049 IDs (by R and N) to each C and H, each ID once.
Record crowded(std::uint32_t i) {
  const std::uint32_t bucket = i / 2049, value = i % 2049 + 1;
  return {static_cast<int>(bucket >> 8 & 0xFF), static_cast<int>(bucket & 0xFF),
          static_cast<int>(value >> 8), static_cast<int>(value & 0xFF),
          i == 0 ? 2 : 1};
}

// Filler: an ID of its own of N 128 and up, which d88cut never asks for.
Record filler(std::uint32_t i) {
  return {static_cast<int>(i & 0xFF), static_cast<int>(i >> 8 & 0xFF),
          static_cast<int>(i >> 16 & 0xFF), static_cast<int>(0x80 | i >> 24),
          i == 0 ? 2 : 1};
}

// Records of the table entries' own families (C 0-81, H 0 and 1, N 1) with
// R 17 to 255, which d88cut never asks for, then filler.
constexpr std::uint32_t kFamilyRecords = 164 * 239;
Record familiesThenFiller(std::uint32_t i) {
  if (i >= kFamilyRecords) return filler(i);
  return {static_cast<int>(i % 164 / 2), static_cast<int>(i % 2),
          static_cast<int>(17 + i / 164), 1, i == 0 ? 2 : 1};
}

// The sectors d88cut reads, one after another on track 0, behind `count`
// records of the chain, every table entry pointing at them.
bool saveWantedAtChainEnd(const std::string& path, std::uint32_t count,
                          const Chain& chain) {
  const Disk good = fixture::standardDisk(80);
  Disk disk;
  for (int track : {0, 16, 30, 84, 18, 20, 22, 24})
    for (const Sector& sector : good.tracks.at(track))
      disk.tracks[0].push_back(sector);
  for (int track = 1; track < d88::kTrackCount; ++track)
    disk.trackOffsetOverrides[track] = d88::kDiskHeaderSize;
  return saveWithChain(path, fixture::build({disk}), d88::kDiskHeaderSize,
                       count, chain);
}

Bytes longTrack() {
  Disk disk;
  for (int i = 0; i < 65535; ++i)
    disk.tracks[0].push_back(
        {i >> 8, 0, i & 0xFF, 0, Bytes(128, 0xE5), 65535, {}});
  return fixture::build({disk});
}

Record withStatusEvery65536(std::uint32_t i) {
  Record record = ownId(i);
  if (i % 65536 == 65535) record.status = 0x10;
  return record;
}

Disk patternedDisk(int seed) {
  constexpr int kTracks = 160, kSectors = 25, kSizeCode = 3;
  Disk disk;
  disk.name = "LARGE" + std::to_string(seed);
  disk.mediaType = 0x20;
  for (int track = 0; track < kTracks; ++track)
    for (int r = 1; r <= kSectors; ++r)
      disk.tracks[track].push_back(
          {track / 2,
           track % 2,
           r,
           kSizeCode,
           fixture::sectorPattern(seed, track, r, 128 << kSizeCode),
           {},
           {}});
  return disk;
}

bool saveManyDisks(const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  bool written = out != nullptr;
  for (int seed = 0; seed < d88::kMaxDisks && written; ++seed) {
    const Bytes bytes = fixture::build({patternedDisk(seed)});
    written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  }
  return out != nullptr && std::fclose(out) == 0 && written;
}

constexpr std::uint32_t kMiB = 1u << 20;

bool save(const std::string& name, const std::string& path) {
  if (name == "chain-64m") return saveChain(path, 1u << 22, ownId);
  if (name == "chain-268m") return saveChain(path, 1u << 24, ownId);
  if (name == "long-track") return fixture::saveBytes(path, longTrack());
  if (name == "repeated-ids-201m")
    return saveChain(path, 3 * 4194304, repeatedIds(3 * 4194304));
  if (name == "crowded-268m") return saveChain(path, 1u << 24, crowded);
  if (name == "wanted-at-chain-end-64m")
    return saveWantedAtChainEnd(path, 64 * kMiB / kRecord, filler);
  if (name == "wanted-at-chain-end-256m")
    return saveWantedAtChainEnd(path, 256 * kMiB / kRecord - 4096, filler);
  if (name == "overflow-chain-64m")
    return saveWantedAtChainEnd(path, 64 * kMiB / kRecord, familiesThenFiller);
  if (name == "overflow-chain-256m")
    return saveWantedAtChainEnd(path, 256 * kMiB / kRecord - 4096,
                                familiesThenFiller);
  if (name == "shared-chain-a") return saveChain(path, 1u << 20, ownId, true);
  if (name == "shared-chain-b")
    return saveChain(path, 1u << 20, withStatusEvery65536, true);
  if (name == "many-disks-254m") return saveManyDisks(path);
  std::fprintf(stderr, "make_large_images: no image named %s\n", name.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: make_large_images DIRECTORY NAME...\n");
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string path = std::string(argv[1]) + "/" + argv[i] + ".d88";
    if (!save(argv[i], path)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
