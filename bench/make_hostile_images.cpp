// Writes the images that make d88info say the most per byte it reads, the
// worst cases known, into a directory: every table entry on one long chain
// of tiny sectors, a chain cut into one-sector tracks, tracks of one damaged
// sector each, tables of nothing but missing tracks, and pairs of short
// duplicates.
#include <cstdio>
#include <string>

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
  return 0;
}
