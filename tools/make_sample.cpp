// Writes a sample D88 image: one two-sided disk of 80 cylinders, 16 sectors
// of 256 bytes per track, stored out of order. Every sector is filled with a
// text line naming where it lies, so each file cut from it shows its origin.
#include <cstdio>
#include <string>

#include "d88_builder.h"

namespace {

fixture::Bytes labelledSector(int track, const fixture::Sector& sector) {
  // Eight lines of 32 bytes, each "track  84 C 42 H 0 R  7" padded with spaces.
  char label[32];
  std::snprintf(label, sizeof label, "track %3d C %2d H %d R %2d", track,
                sector.c, sector.h, sector.r);
  char line[33];
  std::snprintf(line, sizeof line, "%-31s\n", label);
  fixture::Bytes data(256);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<unsigned char>(line[i % 32]);
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s output.d88\n",
                 argc > 0 ? argv[0] : "make_sample");
    return 1;
  }
  fixture::Disk disk = fixture::standardDisk(80);
  disk.name = "SAMPLE";
  for (auto& [track, sectors] : disk.tracks)
    for (fixture::Sector& sector : sectors)
      sector.data = labelledSector(track, sector);
  const fixture::Bytes image = fixture::build({disk});

  if (!fixture::saveBytes(argv[1], image)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("wrote %s (%zu bytes)\n", argv[1], image.size());
  return 0;
}
