#include "d88cut/extraction_plan.h"

#include <cstdio>
#include <cstring>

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

constexpr int kTrackLength = kSectorsPerTrack * 256;
constexpr GamePiece kGamePieces[kGamePieceCount] = {{18, 0},
                                                    {20, kTrackLength},
                                                    {22, 2 * kTrackLength},
                                                    {24, 3 * kTrackLength}};
constexpr int kGameLength = kGamePieceCount * kTrackLength;

// One run: what it reads, what it is told to do, and where its outcome goes.
struct Run {
  D88Image& image;
  const PlanRequest& request;
  const PlanReport& report;
  PlanOutcome& outcome;
};

// The disk's highest track, when the sought one lies past it.
int lastTrackBefore(const D88Image& image, int track) {
  for (int last = d88::kTrackCount - 1; last >= 0; --last)
    if (image.hasTrack(last)) return last < track ? last : -1;
  return -1;
}

// The first sector on the track with the sought R under another ID.
StopHint otherIdWithRecord(D88Image& image, const D88Image::StopPoint& stop) {
  struct Search {
    const D88Image::StopPoint& stop;
    StopHint hint;
  } search{stop, {-1, false, {}}};
  image.visitSectorHeaders(
      stop.track,
      [](void* context, const d88::SectorHeader& header, std::int64_t) {
        auto* found = static_cast<Search*>(context);
        if (header.r != found->stop.id.r || header.hasId(found->stop.id))
          return true;
        found->hint.otherIdFound = true;
        found->hint.otherId = header.id();
        return false;
      },
      &search);
  return search.hint;
}

StopHint hintFor(D88Image& image, const D88Image::StopPoint& stop) {
  if (stop.why == D88Image::RunStop::noTrack)
    return {lastTrackBefore(image, stop.track), false, {}};
  if (stop.why == D88Image::RunStop::notOnTrack)
    return otherIdWithRecord(image, stop);
  return {-1, false, {}};
}

// Keeps where the sectors a run read lie, and the flagged ones of them.
void keepRead(FileOutcome* file, const D88Image::SectorLog& log,
              const std::int64_t* offsets) {
  for (int i = 0; i < log.count; ++i) {
    file->sectorOffsets[file->sectorCount++] = offsets[i];
    if (!log.entries[i].flagged()) continue;
    file->flaggedOffsets[file->flaggedCount] = offsets[i];
    file->flagged[file->flaggedCount++] = log.entries[i];
  }
}

void keepStop(Run& run, FileOutcome* file, const D88Image::SectorLog& log,
              int got) {
  if (log.stop.why == D88Image::RunStop::none) return;
  file->stops[file->stopCount] = log.stop;
  file->stopHints[file->stopCount] = hintFor(run.image, log.stop);
  file->stopBytes[file->stopCount] = got;
  ++file->stopCount;
}

FileOutcome* startFile(Run& run, int index, const char* name, int wanted,
                       bool pieced) {
  FileOutcome* file = &run.outcome.files[index];
  *file = FileOutcome{};
  file->name = name;
  file->bytesWanted = wanted;
  file->pieced = pieced;
  return file;
}

// Writes the file when anything of it was read, and settles its result.
void saveBuffer(Run& run, FileOutcome* file, const unsigned char* data,
                int length) {
  run.report.read(*file);
  if (file->bytesRead > 0)
    file->writeError = run.request.dryRun
                           ? examineOutputName(file->name)
                           : replaceOutput(file->name, data, length);
  if (file->bytesRead == 0)
    file->result = FileResult::notFound;
  else if (file->writeError != 0)
    file->result = FileResult::notWritten;
  else
    file->result = file->bytesRead < file->bytesWanted ? FileResult::inPart
                                                       : FileResult::whole;
  run.report.done(*file);
}

// A region that yields part of its bytes is still written at full length.
void cutFile(Run& run, int index, const char* name, int track, int c, int h,
             int r, int n, int skip, int length) {
  FileOutcome* file = startFile(run, index, name, skip + length, false);
  d88::SectorHeader read[kSectorsPerTrack];
  std::int64_t offsets[kSectorsPerTrack];
  D88Image::SectorLog log{read, kSectorsPerTrack, 0, {}, offsets};
  file->bytesRead =
      run.image.readSectors(track, c, h, r, n, workBuffer, skip + length, &log);
  if (file->bytesRead > 0) keepRead(file, log, offsets);
  keepStop(run, file, log, file->bytesRead);
  saveBuffer(run, file, workBuffer + skip, length);
}

// Reads one run of 256-byte sectors, its cylinder and head following from the
// track index, and keeps what GAME needs to know of it.
void loadTrack(Run& run, FileOutcome* game, int track, int r,
               unsigned char* dest, int length) {
  d88::SectorHeader read[kSectorsPerTrack];
  std::int64_t offsets[kSectorsPerTrack];
  D88Image::SectorLog log{read, kSectorsPerTrack, 0, {}, offsets};
  const int got = run.image.readSectors(track, track / 2, track % 2, r, 1, dest,
                                        length, &log);
  game->bytesRead += got;
  keepRead(game, log, offsets);
  if (got == length) return;
  keepStop(run, game, log, got);
  run.report.pieceShort(*game, game->stopCount - 1);
}

// With no byte of GAME read, the file would hold only zeros or the bytes of
// other files; better to leave any GAME already there alone.
void cutGame(Run& run) {
  FileOutcome* game = startFile(run, kPlanFiles - 1, "GAME", kGameLength, true);
  for (const GamePiece& piece : kGamePieces)
    loadTrack(run, game, piece.track, 1, workBuffer + piece.offset,
              kTrackLength);
  if (game->bytesRead == 0) game->flaggedCount = game->sectorCount = 0;
  saveBuffer(run, game, workBuffer, kGameLength);
}

}  // namespace

bool prepareImage(D88Image& image, int disk) {
  if (!image.selectDisk(disk)) return false;
  image.setSectorRange(1, kSectorsPerTrack);
  return true;
}

void runExtractionPlan(const PlanRequest& request, const PlanReport& report,
                       PlanOutcome* outcome) {
  Run run{*request.image, request, report, *outcome};
  rememberInputImage(request.imageIdentity);
  // The probe's bytes only seed workBuffer for whatever later reads miss.
  run.image.readSector(0, 0, 0, 1, 1, workBuffer, 256);
  int index = 0;
  for (const Region& region : kRegions) {
    const SectorAddress& at = region.start;
    cutFile(run, index++, region.name, at.track, at.c, at.h, at.r, at.n,
            region.skip, region.length);
  }
  cutGame(run);
}

bool allWhole(const PlanOutcome& planOutcome) {
  for (const FileOutcome& file : planOutcome.files)
    if (file.result != FileResult::whole) return false;
  return true;
}

const char* writeErrorText(int writeError) {
  if (writeError == kNotRegularFile) return "not a regular file";
  if (writeError == kInputImage) return "it is the input image";
  return std::strerror(writeError);
}

const char* describeStop(const D88Image::StopPoint& stop, const StopHint& hint,
                         char* text, int capacity) {
  switch (stop.why) {
    case D88Image::RunStop::noTrack:
      if (hint.lastTrack < 0) return "no such track";
      std::snprintf(text, capacity,
                    "no such track (the disk's last track is %d)",
                    hint.lastTrack);
      return text;
    case D88Image::RunStop::notOnTrack:
      if (!hint.otherIdFound) return "not on the track";
      std::snprintf(
          text, capacity, "not on the track (R %d is there as C %d H %d N %d)",
          hint.otherId.r, hint.otherId.c, hint.otherId.h, hint.otherId.n);
      return text;
    case D88Image::RunStop::shortData:
      std::snprintf(text, capacity, "data %04x of %04x bytes",
                    static_cast<unsigned>(stop.dataSize),
                    static_cast<unsigned>(d88::nominalSectorLength(stop.id.n)));
      return text;
    case D88Image::RunStop::fileEnd:
      return "cut short by the end of the file";
    case D88Image::RunStop::readError:
      std::snprintf(text, capacity, "cannot be read: %s",
                    std::strerror(stop.error));
      return text;
    case D88Image::RunStop::none:
      break;
  }
  return "";
}
