// Writes the seed corpus: a good image holding just the tracks the plan
// reads, the damaged images the tool's tests use, a few hostile ones, flagged
// sectors and disk names for the listing, and the quirks of real tools.
#include <cstdio>
#include <string>

#include "d88_builder.h"

using namespace fixture;

namespace {

// Builds one good disk, makes seeds from changed copies of it and from other small disks, and
// writes each as an image into the directory given as the argument. Building the good disk alone
// also fills a layout, whose offsets later aim table entries at chosen records and cut the bytes
// at a chosen place. A failed write is reported without stopping the others, and makes the exit
// status 1.
Disk planDisk() {
  Disk full = standardDisk(43);
  Disk disk;
  disk.name = full.name;
  for (int track : {0, 16, 17, 18, 20, 22, 24, 30, 84})
    disk.tracks[track] = full.tracks[track];
  return disk;
}

bool save(const std::string& dir, const std::string& name, const Bytes& bytes) {
  const std::string path = dir + "/" + name;
  if (saveBytes(path, bytes)) return true;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s directory\n",
                 argc > 0 ? argv[0] : "make_corpus");
    return 1;
  }
  const std::string dir = argv[1];
  const Disk good = planDisk();
  Layout layout;
  const Bytes goodBytes = build({good}, &layout);

  Disk shortRecords = good;
  shortRecords.withTrackRecords(16, 1, 3).withTrackRecords(20, 1, 10);
  Disk gameAbsent = good;
  for (int track : {18, 20, 22, 24}) gameAbsent.withTrackAbsent(track);
  Disk halfSector = good;
  halfSector.tracks[30][2].data.resize(128);
  Disk zeroCount = good;
  // The reader's walk ends at a header with count 0, so track 16 gives no sector. The 1 in track
  // 84's fourth record does not end the walk there, as position 3 is not 1 - 1.
  zeroCount.tracks[16][0].sectorCount = 0;
  zeroCount.tracks[84][3].sectorCount = 1;
  Disk hostileOffsets = good;
  // Read back as an unsigned 32-bit entry, -16 is 4294967280; like 0x7fffffff it lies past the
  // disk's end, so the reader takes both tracks as absent.
  hostileOffsets.trackOffsetOverrides[16] = -16;
  hostileOffsets.trackOffsetOverrides[18] = 0x7fffffff;
  hostileOffsets.tracks[30][0].dataSize = 0xffff;
  Disk sizeZero = good;
  sizeZero.diskSizeOverride = 0;
  Disk flagged = good;
  flagged.sector(16, 2).status = 0xB0;
  flagged.sector(22, 16).deletedMark = 0x10;
  flagged.sector(84, 7).status = 0x90;
  flagged.sector(0, 1).density = 0x40;
  Disk shiftJis = standardDisk(1, 2);
  shiftJis.name = "\x83\x51\x81\x5B\x83\x80";
  Disk fullName = standardDisk(1, 3);
  fullName.name = "SIXTEEN BYTES!!!";
  fullName.writeProtect = 0x10;
  Disk badName = standardDisk(1, 4);
  badName.name = "\x81\x20\xFF\xA0";

  Disk shortTable = good;
  shortTable.tableEntries = 160;
  Disk entriesAtEnd = good;
  entriesAtEnd.absentEntriesAtDiskEnd = true;
  Disk counts = good;
  // 0x1000 is 16 with its two bytes swapped; the track's end stops the reader long before 4096
  // records.
  counts.withSectorCount(16, 0x1000).withSectorCount(30, 17);
  Disk duplicate = good;
  Sector copy = duplicate.sector(84, 7);
  copy.status = 0xB0;
  // The copy goes first because the reader answers an ID with the first record stored under it.
  duplicate.tracks[84].insert(duplicate.tracks[84].begin(), copy);
  Disk shared = good;
  shared.trackOffsetOverrides[1] = layout.sectorHeaderStart[0].at(0)[0];
  // These entries point into track 84, and the reader ends a track where the next start lies, so
  // track 84 shrinks to its first three records.
  for (int track = 100; track < 164; ++track)
    shared.trackOffsetOverrides[track] = layout.sectorHeaderStart[0].at(84)[3];

  // Entries one byte apart, each track too short for a header but the last.
  Disk overlapping;
  overlapping.tracks[0].push_back({0, 0, 1, 1, Bytes(163, 1), 255, {}});
  // The last track starts at 688 + 163 = 851, and 867 - 851 = 16 bytes hold just one header.
  overlapping.diskSizeOverride = 867;
  for (int track = 0; track < 164; ++track)
    overlapping.trackOffsetOverrides[track] = 688 + track;

  bool saved = save(dir, "good.d88", build({good, standardDisk(1, 1)}));
  saved &= save(dir, "table-160.d88", build({shortTable}));
  Bytes padded = build({entriesAtEnd});
  // The zeros make a whole header with size 0, which the reader takes as padding, not as a second
  // disk.
  padded.resize(padded.size() + 1024, 0);
  saved &= save(dir, "entries-at-end.d88", padded);
  saved &= save(dir, "counts.d88", build({counts}));
  saved &= save(dir, "duplicate.d88", build({duplicate}));
  saved &= save(dir, "shared-entries.d88", build({shared}));
  saved &= save(dir, "one-side.d88", build({singleSidedDisk(3)}));
  // One disk more than the 64 the reader indexes.
  saved &= save(dir, "65-disks.d88", build(std::vector<Disk>(65, Disk{})));
  saved &=
      save(dir, "track16-absent.d88", build({Disk(good).withTrackAbsent(16)}));
  saved &= save(dir, "short-records.d88", build({shortRecords}));
  saved &= save(dir, "game-absent.d88", build({gameAbsent}));
  saved &= save(dir, "half-sector.d88", build({halfSector}));
  saved &= save(dir, "zero-count.d88", build({zeroCount}));
  saved &= save(dir, "hostile-offsets.d88", build({hostileOffsets}));
  saved &= save(dir, "size-zero.d88", build({sizeZero}));
  saved &= save(dir, "overlapping-entries.d88", build({overlapping}));
  saved &= save(dir, "truncated-data.d88",
                truncated(goodBytes, layout.sectorDataStart(0, 16, 7) + 100));
  saved &= save(dir, "truncated-header.d88", truncated(goodBytes, 687));
  saved &= save(dir, "flagged.d88", build({flagged}));
  saved &= save(dir, "names.d88", build({shiftJis, fullName, badName}));
  return saved ? 0 : 1;
}
