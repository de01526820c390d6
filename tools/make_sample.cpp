// Writes a sample D88 image: one two-sided disk of 80 cylinders, 16 sectors
// of 256 bytes per track, stored out of order. Every sector is filled with a
// text line naming where it lies, so each file cut from it shows its origin.
// With --damaged, the same disk with the damage of a worn floppy.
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

// The damage a disk salvaged from a worn floppy shows: track 30 (MUS01)
// unreadable, a GAME track that ends early, and sectors the imaging machine
// flagged in DRIVER and GAME.
void damage(fixture::Disk& disk) {
  disk.withTrackAbsent(30).withTrackRecords(20, 1, 10);
  disk.sector(16, 2).status = 0xB0;
  disk.sector(22, 16).deletedMark = 0x10;
}

}  // namespace

int main(int argc, char** argv) {
  const bool damaged = argc == 3 && std::string(argv[1]) == "--damaged";
  if (argc != 2 && !damaged) {
    std::fprintf(stderr, "Usage: %s [--damaged] output.d88\n",
                 argc > 0 ? argv[0] : "make_sample");
    return 1;
  }
  const char* path = argv[argc - 1];
  fixture::Disk disk = fixture::standardDisk(80);
  disk.name = damaged ? "DAMAGED" : "SAMPLE";
  for (auto& [track, sectors] : disk.tracks)
    for (fixture::Sector& sector : sectors)
      sector.data = labelledSector(track, sector);
  if (damaged) damage(disk);
  const fixture::Bytes image = fixture::build({disk});

  if (!fixture::saveBytes(path, image)) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  std::printf("wrote %s (%zu bytes)\n", path, image.size());
  return 0;
}
