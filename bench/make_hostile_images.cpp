// Writes the images that make d88info say the most per byte it reads, the
// worst cases known, into a directory: every table entry on one long chain
// of tiny sectors, a chain cut into one-sector tracks, tracks of one damaged
// sector each, tables of nothing but missing tracks, and pairs of short
// duplicates. Then, in DIRECTORY/chains, the worst images of a size for
// d88cut: the sectors it reads at the end of one chain of 64 MiB, and of
// 256 MiB (the most a pipe may bring), that every table entry starts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "d88/d88_layout.h"
#include "d88_builder.h"

using fixture::Bytes;
using fixture::Disk;
using fixture::Sector;

namespace {

constexpr int kTracks = 164;

// A 16-byte record: a header whose data size is 0.
Sector tiny(int c, int h, int r, int n, int count) {
  return {c, h, r, n, {}, count, 0};
}

// Every entry points at the first of one track's 65,000 records.
Bytes oneChain() {
  Disk disk;
  for (int i = 0; i < 65000; ++i)
    disk.tracks[0].push_back(tiny(0, 0, i % 255 + 1, 1, 65535));
  for (int track = 1; track < kTracks; ++track)
    disk.trackOffsetOverrides[track] = 688;
  return fixture::build({disk});
}

// 64 disks of 164 tracks of one record each, whose counts run on to 255
// and whose R lies in the middle of them.
Bytes oneSectorTracks(int c, int h, int n) {
  std::vector<Disk> disks(64);
  for (Disk& disk : disks)
    for (int track = 0; track < kTracks; ++track)
      disk.tracks[track].push_back(tiny(c, h, 128, n, 255));
  return fixture::build(disks);
}

// The one chain cut into one-sector tracks.
Bytes cutChain() { return oneSectorTracks(200, 7, 1); }

// Everything wrong that one sector can have: out of place, short of the
// largest nominal size, its count far from one.
Bytes damagedTracks() { return oneSectorTracks(255, 255, 23); }

// Only the last entry of each table names a track; every other is missing.
Bytes missingTracks() {
  std::vector<Disk> disks(64);
  for (Disk& disk : disks)
    disk.tracks[kTracks - 1].push_back(tiny(81, 1, 1, 1, 1));
  return fixture::build(disks);
}

// Pairs of records with one ID each, every other R missing between them.
Bytes shortDuplicates() {
  Disk disk;
  for (int track = 0; track < kTracks; ++track)
    for (int r = 2; r <= 254; r += 2)
      for (int copy = 0; copy < 2; ++copy)
        disk.tracks[track].push_back(tiny(track / 2, track % 2, r, 23, 255));
  return fixture::build({disk});
}

// The tracks d88cut reads, their sectors one after another on track 0, and
// every table entry pointing at it.
Bytes wantedSectors() {
  const Disk good = fixture::standardDisk(80);
  Disk disk;
  for (int track : {0, 16, 30, 84, 18, 20, 22, 24})
    for (const Sector& sector : good.tracks.at(track))
      disk.tracks[0].push_back(sector);
  for (int track = 1; track < kTracks; ++track)
    disk.trackOffsetOverrides[track] = d88::kDiskHeaderSize;
  return fixture::build({disk});
}

// Filler record i: an ID of its own (N 128 and up, which d88cut never
// asks for) and a count that never ends the walk before the chain does.
void putFiller(std::uint32_t i, unsigned char* record) {
  const unsigned char bytes[16] = {static_cast<unsigned char>(i),
                                   static_cast<unsigned char>(i >> 8),
                                   static_cast<unsigned char>(i >> 16),
                                   static_cast<unsigned char>(0x80 | i >> 24),
                                   static_cast<unsigned char>(i == 0 ? 2 : 1)};
  std::copy(bytes, bytes + 16, record);
}

// The wanted sectors behind `filler` records of 16 bytes, written as they
// are made: the whole image is never held.
bool saveWantedAtChainEnd(const std::string& path, std::uint32_t filler) {
  Bytes image = wantedSectors();
  const std::uint32_t size =
      static_cast<std::uint32_t>(image.size()) + 16 * filler;
  for (int i = 0; i < 4; ++i)
    image[d88::kDiskSizeOffset + i] = static_cast<unsigned char>(size >> 8 * i);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool written = std::fwrite(image.data(), 1, d88::kDiskHeaderSize, out) ==
                 static_cast<std::size_t>(d88::kDiskHeaderSize);
  unsigned char chunk[16 * 4096];
  for (std::uint32_t i = 0; written && i < filler; i += 4096) {
    const std::uint32_t count = std::min<std::uint32_t>(4096, filler - i);
    for (std::uint32_t k = 0; k < count; ++k) putFiller(i + k, chunk + 16 * k);
    written = std::fwrite(chunk, 16, count, out) == count;
  }
  const std::size_t rest = image.size() - d88::kDiskHeaderSize;
  written = written && std::fwrite(image.data() + d88::kDiskHeaderSize, 1, rest,
                                   out) == rest;
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: make_hostile_images DIRECTORY\n");
    return 1;
  }
  const struct {
    const char* name;
    Bytes (*make)();
  } images[] = {{"one-chain", oneChain},
                {"cut-chain", cutChain},
                {"damaged-tracks", damagedTracks},
                {"missing-tracks", missingTracks},
                {"short-duplicates", shortDuplicates}};
  for (const auto& image : images) {
    const std::string path = std::string(argv[1]) + "/" + image.name + ".d88";
    if (!fixture::saveBytes(path, image.make())) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const struct {
    const char* name;
    std::uint32_t filler;
  } chains[] = {{"wanted-at-chain-end-64m", (64u << 20) / 16},
                {"wanted-at-chain-end-256m", (256u << 20) / 16 - 4096}};
  const std::string chainDirectory = std::string(argv[1]) + "/chains";
  std::filesystem::create_directories(chainDirectory);
  for (const auto& chain : chains) {
    const std::string path = chainDirectory + "/" + chain.name + ".d88";
    if (!saveWantedAtChainEnd(path, chain.filler)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
