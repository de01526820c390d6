#include "d88cut/extraction_plan.h"

#include <cstdio>
#include <cstring>

#include "d88/sector_flags.h"
#include "d88cut/messages.h"
#include "d88cut/output_file.h"

unsigned char workBuffer[kWorkBufferSize];

namespace {

// Where a region starts: a track index and the sector ID sought there.
struct SectorAddress {
  int track, c, h, r, n;
};

struct Region {
  const char* name;
  SectorAddress start;
  int skip, length;
};

constexpr Region kRegions[] = {
    // name     track  C   H  R  N   skip length
    {"DRIVER", {16, 8, 0, 1, 1}, 0, 4096},
    {"MUS00", {16, 8, 0, 1, 1}, 0, 1024},
    {"MUS01", {30, 15, 0, 1, 1}, 0, 1024},
    {"1A00", {84, 42, 0, 7, 1}, 0, 2048},
};

// GAME is put together from head 0 of cylinders 9 to 12, a whole track each.
struct GamePiece {
  int track;
  int offset;  // where the track's bytes go in workBuffer
};

constexpr int kTrackLength = 16 * 256;
constexpr GamePiece kGamePieces[] = {{18, 0},
                                     {20, kTrackLength},
                                     {22, 2 * kTrackLength},
                                     {24, 3 * kTrackLength}};
constexpr int kGameLength = 4 * kTrackLength;

// Enough for the longest run of the plan: one track of 256-byte sectors.
constexpr int kSectorsPerRun = kTrackLength / 256;

// One line for each sector the file's bytes came from that the imaging
// machine marked deleted or could not read cleanly.
void warnAboutFlaggedSectors(const char* name, const d88::SectorHeader* read,
                             int count) {
  for (int i = 0; i < count; ++i) {
    const d88::SectorHeader& sector = read[i];
    if (!sector.flagged()) continue;
    char what[96];
    d88::describeFlags(sector, what, sizeof what);
    printError("warning ... %s: C %d H %d R %d N %d: %s\n", name, sector.c,
               sector.h, sector.r, sector.n, what);
  }
}

// Why a run stopped short, in the words of the stopped line.
const char* describeStop(const D88Image::StopPoint& stop, char* text,
                         int capacity) {
  switch (stop.why) {
    case D88Image::RunStop::noTrack:
      return "no such track";
    case D88Image::RunStop::notOnTrack:
      return "not on the track";
    case D88Image::RunStop::shortData:
      std::snprintf(text, capacity, "data %04x of %04x bytes",
                    static_cast<unsigned>(stop.dataSize),
                    static_cast<unsigned>(d88::nominalSectorLength(stop.n)));
      return text;
    case D88Image::RunStop::fileEnd:
      return "cut short by the end of the file";
    case D88Image::RunStop::readError:
      std::snprintf(text, capacity, "cannot be read: %s",
                    std::strerror(image.getLastError()));
      return text;
    case D88Image::RunStop::none:
      break;
  }
  return nullptr;
}

// Names the sector where a run stopped short and why.
void reportStop(const char* name, const D88Image::StopPoint& stop) {
  char text[128];
  const char* why = describeStop(stop, text, sizeof text);
  if (why == nullptr) return;
  printError("stopped ... %s: C %d H %d R %d N %d: %s\n", name, stop.c, stop.h,
             stop.r, stop.n, why);
}

bool reportNotFound(const char* name) {
  printError("not found ... %s\n", name);
  return false;
}

bool reportShortRead(const char* name, int got, int wanted) {
  printError("short read ... %s (%04x of %04x bytes)\n", name,
             static_cast<unsigned>(got), static_cast<unsigned>(wanted));
  return false;
}

bool saveBuffer(const char* name, const unsigned char* data, int length) {
  printProgress("cutting ... %s\n", name);
  return replaceOutput(name, data, length);
}

// True when the whole region came from the image and was written. A region
// that yields part of its bytes is still written at full length.
bool cutFile(const char* name, int track, int c, int h, int r, int n, int skip,
             int length) {
  const int wanted = skip + length;
  d88::SectorHeader read[kSectorsPerRun];
  D88Image::SectorLog log{read, kSectorsPerRun, 0, {}};
  const int got =
      image.readSectors(track, c, h, r, n, workBuffer, wanted, &log);
  if (got == 0) {
    reportStop(name, log.stop);
    return reportNotFound(name);
  }
  warnAboutFlaggedSectors(name, read, log.count);
  reportStop(name, log.stop);
  const bool saved = saveBuffer(name, workBuffer + skip, length);
  if (got < wanted) return reportShortRead(name, got, wanted);
  return saved;
}

// Reads one run of 256-byte sectors, its cylinder and head following from the
// track index, and logs the sectors read. Returns the count of bytes read.
int loadTrack(int track, int r, unsigned char* dest, int length,
              D88Image::SectorLog* log) {
  const int got =
      image.readSectors(track, track / 2, track % 2, r, 1, dest, length, log);
  if (got == length) return got;
  reportStop("GAME", log->stop);
  printProgress("read error = %04x\n", static_cast<unsigned>(got));
  return got;
}

bool cutGame() {
  constexpr int kPieces = sizeof kGamePieces / sizeof kGamePieces[0];
  d88::SectorHeader read[kPieces * kSectorsPerRun];
  int sectorsRead = 0;
  int bytesRead = 0;
  for (const GamePiece& piece : kGamePieces) {
    D88Image::SectorLog log{read + sectorsRead, kSectorsPerRun, 0, {}};
    bytesRead += loadTrack(piece.track, 1, workBuffer + piece.offset,
                           kTrackLength, &log);
    sectorsRead += log.count;
  }
  // With no byte of GAME read, the file would hold only zeros or the bytes of
  // other files; better to leave any GAME already there alone.
  if (bytesRead == 0) return reportNotFound("GAME");
  warnAboutFlaggedSectors("GAME", read, sectorsRead);
  const bool saved = saveBuffer("GAME", workBuffer, kGameLength);
  if (bytesRead < kGameLength)
    return reportShortRead("GAME", bytesRead, kGameLength);
  return saved;
}

}  // namespace

bool runExtractionPlan(const char* imagePath) {
  rememberInputImage(imagePath);
  // The probe's bytes only seed workBuffer for whatever later reads miss.
  image.readSector(0, 0, 0, 1, 1, workBuffer, 256);
  bool whole = true;
  for (const Region& region : kRegions) {
    const SectorAddress& at = region.start;
    whole = cutFile(region.name, at.track, at.c, at.h, at.r, at.n, region.skip,
                    region.length) &&
            whole;
  }
  return cutGame() && whole;
}
