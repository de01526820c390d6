// Writes the benchmark's hard image: the sample's disk with 255 small
// sectors (size code 0, 48 bytes) stored before the wanted ones in every
// track, so that each look-up walks more than 16 KiB of records.
#include <cstdio>

#include "d88_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: make_crowded_image output.d88\n");
    return 1;
  }
  fixture::Disk disk = fixture::standardDisk(80);
  for (auto& [track, sectors] : disk.tracks) {
    std::vector<fixture::Sector> crowded;
    for (int i = 0; i < 255; ++i)
      crowded.push_back({track / 2,
                         track % 2,
                         i % 255 + 1,
                         0,
                         fixture::sectorPattern(9, track, i, 48),
                         {},
                         {}});
    crowded.insert(crowded.end(), sectors.begin(), sectors.end());
    sectors = crowded;
  }
  if (fixture::saveBytes(argv[1], fixture::build({disk}))) return 0;
  std::fprintf(stderr, "cannot write %s\n", argv[1]);
  return 1;
}
