#include "d88cut/extraction_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "d88cut/output_file.h"

namespace {

// Where a region starts: a track index and the sector ID sought there.
struct SectorAddress {
  int track, c, h, r, n;
};

struct Region {
  SectorAddress start;
  int skip, length;
};

// The files before GAME, in the order of kPlanFileNames.
constexpr Region kRegions[] = {
    // track  C   H  R  N   skip length
    {{16, 8, 0, 1, 1}, 0, 4096},   // DRIVER
    {{16, 8, 0, 1, 1}, 0, 1024},   // MUS00
    {{30, 15, 0, 1, 1}, 0, 1024},  // MUS01
    {{84, 42, 0, 7, 1}, 0, 2048},  // 1A00
};

// GAME is put together from head 0 of cylinders 9 to 12, a whole track each.
struct GamePiece {
  int track;
  int offset;  // where the track's bytes go in the work buffer
};

constexpr int kTrackLength = kSectorsPerTrack * 256;
constexpr GamePiece kGamePieces[kGamePieceCount] = {{18, 0},
                                                    {20, kTrackLength},
                                                    {22, 2 * kTrackLength},
                                                    {24, 3 * kTrackLength}};
constexpr int kGameLength = kGamePieceCount * kTrackLength;

// One run: what it reads, what it is told to do, and the state it owns.
struct Run {
  const PlanRequest& request;
  const PlanReport& report;
  PlanRun& own;

  D88Image& first() const { return *request.images[0]; }
  bool salvaging() const { return request.salvage != nullptr; }
  unsigned char* buffer() const { return own.workBuffer; }
  int offsetOf(const unsigned char* at) const {
    return static_cast<int>(at - own.workBuffer);
  }
};

// What one read of a run logs: the sectors it took and where they lie, the
// image each came from, and where it stopped.
struct ReadLog {
  d88::SectorHeader headers[kSectorsPerTrack];
  std::int64_t offsets[kSectorsPerTrack];
  int lengths[kSectorsPerTrack];
  int sources[kSectorsPerTrack];
  bool preferred[kSectorsPerTrack];
  SalvageLog log;

  ReadLog()
      : headers{},
        offsets{},
        lengths{},
        sources{},
        preferred{},
        log{{headers, kSectorsPerTrack, 0, {}, offsets, lengths},
            sources,
            preferred,
            SalvageStop::none,
            0,
            {},
            {}} {}
};

// For a record: notes each sector the read copied into the work buffer at
// `at`, one nominal length after another, and marks the bytes it gave as its
// own.
void noteReads(const Run& run, int track, d88::SectorId id, int at,
               const ReadLog& read) {
  PlanRecord* record = run.own.record;
  if (record == nullptr) return;
  for (int i = 0; i < read.log.sectors.count; ++i) {
    if (record->readCount == kMaxReads) return;
    const d88::SectorHeader& header = read.headers[i];
    const int start = at + i * d88::nominalSectorLength(id.n);
    record->reads[record->readCount++] = {
        read.sources[i],    track,         id,    read.offsets[i],
        header.deletedMark, header.status, start, read.preferred[i]};
    const int end = std::min(start + read.lengths[i], kPlanBytes);
    for (int byte = start; byte < end; ++byte)
      record->origins[byte] = static_cast<unsigned char>(record->readCount);
    run.first().stepToNextSector(&track, &id.c, &id.h, &id.r);
  }
}

// Where each of the file's bytes, from `start` in the work buffer, came
// from: the longest stretches that one read gave, and those none wrote.
void findPieces(const PlanRecord& record, int start, int length,
                FileRecord* file) {
  file->pieceCount = 0;
  for (int at = 0; at < length;) {
    const int origin = start + at < kPlanBytes ? record.origins[start + at] : 0;
    int end = at + 1;
    while (end < length && start + end < kPlanBytes &&
           record.origins[start + end] == origin)
      ++end;
    if (start + end >= kPlanBytes && origin == 0) end = length;
    const int from = origin == 0 ? 0 : start + at - record.reads[origin - 1].at;
    file->pieces[file->pieceCount++] = {at, end - at, origin - 1, from};
    at = end;
  }
}

// Reads a run from the one image, or decides it sector by sector over the
// dumps.
int readRun(const Run& run, int track, int c, int h, int r, int n,
            unsigned char* dest, int length, ReadLog* read) {
  if (run.salvaging())
    return run.request.salvage->readSectors(track, c, h, r, n, dest, length,
                                            &read->log);
  return run.first().readSectors(track, c, h, r, n, dest, length,
                                 &read->log.sectors);
}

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
void keepRead(FileOutcome* file, const ReadLog& read) {
  for (int i = 0; i < read.log.sectors.count; ++i) {
    const d88::SectorHeader& header = read.headers[i];
    file->sectorOffsets[file->sectorCount] = read.offsets[i];
    file->sectorSources[file->sectorCount++] = read.sources[i];
    if (read.lengths[i] == d88::nominalSectorLength(header.n))
      ++file->wholeFrom[read.sources[i]];
    if (read.preferred[i]) {
      file->preferredSources[file->preferredCount] = read.sources[i];
      file->preferred[file->preferredCount++] = header.id();
    }
    if (!header.flagged()) continue;
    file->flaggedOffsets[file->flaggedCount] = read.offsets[i];
    file->flaggedSources[file->flaggedCount] = read.sources[i];
    file->flagged[file->flaggedCount++] = header;
  }
}

void keepStop(const Run& run, FileOutcome* file, const ReadLog& read, int got) {
  const SalvageLog& log = read.log;
  if (log.sectors.stop.why == D88Image::RunStop::none &&
      log.why == SalvageStop::none)
    return;
  PlanStop& stop = file->stops[file->stopCount++];
  stop.at = log.sectors.stop;
  stop.hint = hintFor(run.first(), stop.at);
  stop.bytes = got;
  stop.salvage = log.why;
  stop.tier = log.tier;
  stop.groups = log.groups;
  if (log.why != SalvageStop::lost) return;
  for (int i = 0; i < run.request.imageCount; ++i) {
    stop.dumpStops[i] = log.dumpStops[i];
    stop.dumpHints[i] = hintFor(*run.request.images[i], log.dumpStops[i]);
  }
}

// Sets what a file's outcome starts with; its lists are only counted, so
// that nothing of them is touched before it is used.
FileOutcome* startFile(const Run& run, int index, int wanted, bool pieced) {
  FileOutcome* file = &run.own.outcome.files[index];
  file->name = kPlanFileNames[index];
  file->result = FileResult::notFound;
  file->bytesRead = 0;
  file->bytesWanted = wanted;
  file->pieced = pieced;
  file->flaggedCount = file->sectorCount = file->stopCount = 0;
  file->preferredCount = 0;
  std::fill(file->wholeFrom, file->wholeFrom + kMaxDumps, 0);
  file->writeError = 0;
  return file;
}

// For a record: the digests of the file's bytes and where each came from.
void recordFile(const Run& run, int index, const unsigned char* data,
                int length) {
  FileRecord* file = &run.own.record->files[index];
  d88::digestBytes(data, static_cast<std::size_t>(length), &file->digests);
  findPieces(*run.own.record, run.offsetOf(data), length, file);
}

// Writes the file when anything of it was read, and settles its result.
void saveBuffer(const Run& run, int index, const unsigned char* data,
                int length) {
  FileOutcome* file = &run.own.outcome.files[index];
  d88::SoleValue bytes;
  if (file->bytesRead > 0) bytes.add(data, static_cast<std::size_t>(length));
  file->filler = bytes.value();
  if (file->bytesRead > 0 && run.own.record != nullptr)
    recordFile(run, index, data, length);
  run.report.read(run.report.context, *file);
  OutputFiles* outputs = &run.own.outputs;
  if (file->bytesRead > 0 && !run.request.dryRun)
    file->writeError = replaceOutput(outputs, file->name, data, length);
  else if (file->bytesRead > 0 && !run.request.intoNewDirectory)
    file->writeError = examineOutputName(*outputs, file->name);
  if (file->bytesRead == 0)
    file->result = FileResult::notFound;
  else if (file->writeError != 0)
    file->result = FileResult::notWritten;
  else
    file->result = file->bytesRead < file->bytesWanted ? FileResult::inPart
                                                       : FileResult::whole;
  run.report.done(run.report.context, *file);
}

// A region that yields part of its bytes is still written at full length.
void cutFile(const Run& run, int index, int track, int c, int h, int r, int n,
             int skip, int length) {
  FileOutcome* file = startFile(run, index, skip + length, false);
  ReadLog read;
  file->bytesRead =
      readRun(run, track, c, h, r, n, run.buffer(), skip + length, &read);
  noteReads(run, track, {c, h, r, n}, 0, read);
  if (file->bytesRead > 0) keepRead(file, read);
  keepStop(run, file, read, file->bytesRead);
  saveBuffer(run, index, run.buffer() + skip, length);
}

// Reads one run of 256-byte sectors, its cylinder and head following from the
// track index, and keeps what GAME needs to know of it.
void loadTrack(const Run& run, FileOutcome* game, int track, int r,
               unsigned char* dest, int length) {
  ReadLog read;
  const int got =
      readRun(run, track, track / 2, track % 2, r, 1, dest, length, &read);
  noteReads(run, track, {track / 2, track % 2, r, 1}, run.offsetOf(dest), read);
  game->bytesRead += got;
  keepRead(game, read);
  if (got == length) return;
  keepStop(run, game, read, got);
  run.report.pieceShort(run.report.context, *game, game->stopCount - 1);
}

// With no byte of GAME read, the file would hold only zeros or the bytes of
// other files; better to leave any GAME already there alone.
void cutGame(const Run& run) {
  constexpr int kGame = kPlanFiles - 1;
  FileOutcome* game = startFile(run, kGame, kGameLength, true);
  for (const GamePiece& piece : kGamePieces)
    loadTrack(run, game, piece.track, 1, run.buffer() + piece.offset,
              kTrackLength);
  if (game->bytesRead == 0) {
    game->flaggedCount = game->sectorCount = game->preferredCount = 0;
    std::fill(game->wholeFrom, game->wholeFrom + kMaxDumps, 0);
  }
  saveBuffer(run, kGame, run.buffer(), kGameLength);
}

}  // namespace

bool prepareImage(D88Image& image, int disk) {
  if (!image.selectDisk(disk)) return false;
  image.setSectorRange(1, kSectorsPerTrack);
  return true;
}

void runExtractionPlan(const PlanRequest& request, const PlanReport& report,
                       PlanRun* own) {
  const Run run{request, report, *own};
  startOutputs(&own->outputs, request.identities, request.identityCount,
               request.expectFile);
  // Each run starts from the buffer's zeros, and the bytes the probe gives
  // only seed it for whatever later reads miss.
  std::memset(own->workBuffer, 0, sizeof own->workBuffer);
  own->outcome.ran = true;
  if (own->record != nullptr) {
    own->record->readCount = 0;
    std::memset(own->record->origins, 0, sizeof own->record->origins);
  }
  ReadLog probe;
  readRun(run, 0, 0, 0, 1, 1, run.buffer(), 256, &probe);
  noteReads(run, 0, {0, 0, 1, 1}, 0, probe);
  int index = 0;
  for (const Region& region : kRegions) {
    const SectorAddress& at = region.start;
    cutFile(run, index++, at.track, at.c, at.h, at.r, at.n, region.skip,
            region.length);
  }
  cutGame(run);
}

int planTracks(int tracks[kMaxPlanTracks]) {
  int count = 0;
  const auto add = [&](int track) {
    if (std::find(tracks, tracks + count, track) == tracks + count)
      tracks[count++] = track;
  };
  add(0);
  for (const Region& region : kRegions) add(region.start.track);
  for (const GamePiece& piece : kGamePieces) add(piece.track);
  return count;
}
