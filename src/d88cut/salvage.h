// Reading the plan's sectors from several dumps of one disk: each sector is
// decided on its own, over every copy of its ID that each dump holds, and
// taken only where the copies that decide agree byte for byte, or where the
// user named a dump to trust. No vote, no silent pick: where they differ, or
// where no dump holds the sector whole, the run stops there.
#pragma once

#include <cstdint>

#include "d88/d88_image.h"

// The most dumps one salvage reads.
constexpr int kMaxDumps = 16;

// The most sets of agreeing copies of one sector a stop tells apart.
constexpr int kMaxCopyGroups = 32;

// Why a salvaging run stopped short.
enum class SalvageStop {
  none,      // it did not, or it stopped as one image's run does
  disagree,  // the copies of the deciding tier differ
  lost,      // no dump holds the sector whole
};

// The copies of the deciding tier, in sets that agree byte for byte, in the
// order the dumps and their tracks hold them: the dumps holding a copy of
// each set, one bit each (a dump whose own copies differ is in more than
// one), and those holding copies past the sets told apart.
struct CopyGroups {
  unsigned held[kMaxCopyGroups];
  int count;
  unsigned others;
};

// What a salvaging run read, beyond what one image's run logs: the dump
// each logged sector came from, whether it was taken as preferred over
// copies that differ, and where and why it stopped.
struct SalvageLog {
  D88Image::SectorLog sectors;  // for `lost`, the stop is the first dump's
  int* sources;                 // as many as sectors.entries
  bool* preferred;              // as many as sectors.entries
  SalvageStop why;
  // For `disagree`: the dumps holding a copy in the deciding tier (clean
  // copies, else whole ones), one bit each, and its sets of copies.
  unsigned tier;
  CopyGroups groups;
  // For `lost`: each dump's own stop at its first copy.
  D88Image::StopPoint dumpStops[kMaxDumps];
};

// One salvage over dumps of one disk (prepared alike, each with its disk
// selected): the dumps, the order in which the user trusts them, and the
// room the copies of a sector are compared in, for as long as the run.
class Salvage {
 public:
  // preferred: indices of dumps, most trusted first.
  Salvage(D88Image* const* dumps, int dumpCount, const int* preferred,
          int preferredCount);
  ~Salvage();
  Salvage(const Salvage&) = delete;
  Salvage& operator=(const Salvage&) = delete;

  // False when there was no memory for its room: it then reads nothing.
  bool isReady() const { return room != nullptr; }

  // Reads length bytes from consecutive sectors as D88Image::readSectors
  // does over one image, deciding each sector over every copy of its ID in
  // every dump. The deciding tier is the clean copies (whole, with neither a
  // deleted-data mark nor a status) where any exists, else the whole ones.
  // Where its copies all agree, the sector is taken from the first dump
  // holding one (its first such copy); where they differ, from the first
  // preferred dump holding copies in the tier, when those agree among
  // themselves. A sector whole in no dump leaves in dest what the first
  // dump's own run would have left there.
  int readSectors(int track, int c, int h, int r, int n, unsigned char* dest,
                  int length, SalvageLog* log);

  // The first dump that holds another disk than the first dump, judged on
  // the given tracks: its disk differs in both name and media, or more than
  // half of the sectors both hold clean there differ. A pair of which a
  // dump is preferred is taken as the user's word that they are one disk.
  // 0 when there is none.
  int findOtherDisk(const int* tracks, int trackCount);

  // After a read that stopped where the copies differ: the bytes of each of
  // the log's groups, and their length, until the next read.
  const unsigned char* disagreeingCopy(int group) const;
  int disagreeingLength() const;

 private:
  struct Room;
  struct HeaderRun;

  bool isPreferred(int dump) const;
  bool decideShare(int track, const d88::SectorId& id, int share,
                   unsigned char* dest, SalvageLog* log);
  void readDumpCopies(int dump, int track, const d88::SectorId& id, int share,
                      unsigned char* dest);
  const HeaderRun& headersOf(int dump, int track);
  void placeCopyAt(int dump, const d88::SectorHeader& header,
                   std::int64_t offset, int share);
  void readLaterCopies(int dump, int track, const d88::SectorId& id,
                       std::int64_t first, int share);
  bool isSameTrack(int dump, const HeaderRun& first, const HeaderRun& other);
  void compareTrack(int dump, int track, int* shared, int* differing);

  D88Image* const* dumps;
  int dumpCount;
  int preferred[kMaxDumps];
  int preferredCount;
  Room* room;
};
