// Writes a sample D88 image: one two-sided disk of 80 cylinders, 16 sectors
// of 256 bytes per track, stored out of order. Every sector is filled with a
// text line naming where it lies, so each file cut from it shows its origin.
// With --damaged, the same disk with the damage of a worn floppy; with
// --flagged, one whose files all cut whole, some from flagged sectors, with
// oddities elsewhere. With --cylinders N, the disk has N cylinders (40: a 2D
// disk, whose 80 tracks end before 1A00's); with --one-sided, a 1DD disk
// of one track per cylinder. With --blank, every byte of
// every sector is 40, as on a disk formatted and never written. With
// --layout FILE, it also
// writes where the builder put each sector, as JSON, for tests that check
// what a reader shows.
#include <cstdio>
#include <cstdlib>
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

// The sectors of the first disk of the plan's files read whole, a flagged one
// among them (in DRIVER and MUS00), a duplicate ID and a short sector on
// tracks no file is cut from.
void flag(fixture::Disk& disk) {
  disk.sector(16, 2).status = 0xB0;
  fixture::Sector copy = disk.sector(19, 5);
  copy.deletedMark = 0x10;
  disk.tracks[19].insert(disk.tracks[19].begin() + 2, copy);
  disk.sector(85, 9).data.resize(128);
}

// Each track's sectors in stored order: their IDs, data sizes, flags and
// where their headers start in the file.
bool saveLayout(const char* path, const fixture::Disk& disk,
                const fixture::Layout& layout) {
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) return false;
  std::fprintf(out, "{\"tracks\": {");
  const char* trackSeparator = "";
  for (const auto& [track, sectors] : disk.tracks) {
    std::fprintf(out, "%s\n  \"%d\": [", trackSeparator, track);
    trackSeparator = ",";
    for (std::size_t i = 0; i < sectors.size(); ++i) {
      const fixture::Sector& s = sectors[i];
      std::fprintf(out,
                   "%s{\"c\": %d, \"h\": %d, \"r\": %d, \"n\": %d, "
                   "\"data_size\": %zu, \"deleted\": %d, \"status\": %d, "
                   "\"offset\": %zu}",
                   i == 0 ? "" : ", ", s.c, s.h, s.r, s.n, s.data.size(),
                   s.deletedMark, s.status,
                   layout.sectorHeaderStart[0].at(track)[i]);
    }
    std::fprintf(out, "]");
  }
  std::fprintf(out, "\n}}\n");
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind;
  const char* layoutPath = nullptr;
  int cylinders = 80;
  bool oneSided = false;
  int at = 1;
  for (; at + 1 < argc; ++at) {
    const std::string option = argv[at];
    if (option == "--damaged" || option == "--flagged" || option == "--blank")
      kind = option;
    else if (option == "--one-sided")
      oneSided = true;
    else if (option == "--layout" && at + 2 < argc)
      layoutPath = argv[++at];
    else if (option == "--cylinders" && at + 2 < argc)
      cylinders = std::atoi(argv[++at]);
    else
      break;
  }
  if (at != argc - 1) {
    std::fprintf(stderr,
                 "Usage: %s [--damaged | --flagged | --blank] [--cylinders N] "
                 "[--one-sided] [--layout FILE] output.d88\n",
                 argc > 0 ? argv[0] : "make_sample");
    return 1;
  }
  const char* path = argv[at];
  fixture::Disk disk = oneSided ? fixture::singleSidedDisk(cylinders)
                                : fixture::standardDisk(cylinders);
  disk.name = kind == "--damaged"   ? "DAMAGED"
              : kind == "--flagged" ? "FLAGGED"
              : kind == "--blank"   ? "BLANK"
                                    : "SAMPLE";
  for (auto& [track, sectors] : disk.tracks)
    for (fixture::Sector& sector : sectors)
      sector.data = labelledSector(track, sector);
  if (kind == "--damaged") damage(disk);
  if (kind == "--flagged") flag(disk);
  if (kind == "--blank") disk.withEveryByte(0x40);
  fixture::Layout layout;
  const fixture::Bytes image = fixture::build({disk}, &layout);

  if (!fixture::saveBytes(path, image) ||
      (layoutPath != nullptr && !saveLayout(layoutPath, disk, layout))) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  std::printf("wrote %s (%zu bytes)\n", path, image.size());
  return 0;
}
