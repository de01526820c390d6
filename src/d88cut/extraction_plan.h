// The fixed plan that cuts DRIVER, MUS00, MUS01, 1A00 and GAME out of the
// selected disk of the image it is handed (or of several dumps of one disk,
// sector by sector) into the current directory, and what became of each
// file, as data: the program turns it into words as the plan goes.
#pragma once

#include "d88/d88_image.h"
#include "d88/data_identity.h"
#include "d88cut/output_file.h"
#include "d88cut/plan_files.h"
#include "d88cut/salvage.h"
#include "system/system.h"

constexpr int kGamePieceCount = 4;
constexpr int kSectorsPerTrack = 16;

enum class FileResult { whole, inPart, notFound, notWritten };

// What the disk holds near where a run stopped, that points at the cause:
// for a track it does not have, its last track; for a sector not on the
// track, the first sector there with the sought R under another ID.
struct StopHint {
  int lastTrack;  // -1: the disk has no track, or the track is not past it
  bool otherIdFound;
  d88::SectorId otherId;
};

constexpr int kPlanSectors = kGamePieceCount * kSectorsPerTrack;
// Every read of the plan lands within GAME's bytes at the buffer's start.
constexpr int kPlanBytes = kGamePieceCount * kSectorsPerTrack * 256;

// One copy of a sector's data into the work buffer.
struct SectorRead {
  int image;  // its index among the plan's images
  int track;
  d88::SectorId id;     // as the read asked for it
  std::int64_t offset;  // where its header starts in the image's file
  int deletedMark;
  int status;
  int at;          // where the first byte of its data landed in the work buffer
  bool preferred;  // taken from a preferred dump over copies that differ
};

// Each read of a run lands whole sectors one after another: at most the
// probe and 16 sectors for each of the four files and the four GAME tracks.
constexpr int kMaxReads = 1 + 8 * kSectorsPerTrack;
// Each read begins and ends at most one stretch of a file.
constexpr int kMaxPieces = 2 * kMaxReads + 1;

// A stretch of a file's bytes that one sector read gave, consecutive bytes
// of its data; or, with read -1, bytes no read of the run wrote.
struct Piece {
  int at;
  int length;
  int read;  // into PlanRecord::reads
  int from;  // the byte of the sector's data at `at`
};

// Where a run that fell short stopped, and why.
struct PlanStop {
  // The address sought and why; for a sector whole in no dump, the first
  // dump's own stop.
  D88Image::StopPoint at;
  StopHint hint;
  int bytes;  // what the run gave
  SalvageStop salvage;
  // For disagree: the dumps whose copies differ, one bit each, and the sets
  // of their copies that agree.
  unsigned tier;
  CopyGroups groups;
  // For lost: each dump's own stop.
  D88Image::StopPoint dumpStops[kMaxDumps];
  StopHint dumpHints[kMaxDumps];
};

// What became of one file.
struct FileOutcome {
  const char* name;
  FileResult result;
  int bytesRead;  // counted in whole sectors, as a run counts them
  int bytesWanted;
  bool pieced;     // put together from runs, each told as it fell short
  int writeError;  // 0, a system error number, or a WriteRefusal
  // The one value every byte written holds (as on a blank disk, or one
  // the files do not come from), or -1.
  int filler;
  // How much of each list below holds. The lists every run fills come
  // first: a run touches of the others only what it fills.
  int flaggedCount;
  int sectorCount;
  int stopCount;
  int preferredCount;
  // How many whole sectors each image gave.
  int wholeFrom[kMaxDumps];
  // Where the header of each sector its bytes came from starts in the file
  // of the image it came from (its index among the images), in the order
  // read.
  std::int64_t sectorOffsets[kPlanSectors];
  int sectorSources[kPlanSectors];
  // The sectors its bytes came from that the imaging machine marked deleted
  // or could not read cleanly, in the order read.
  d88::SectorHeader flagged[kPlanSectors];
  std::int64_t flaggedOffsets[kPlanSectors];
  int flaggedSources[kPlanSectors];
  // The sectors taken from a preferred dump where the copies differ, in the
  // order read, and the dump each came from.
  d88::SectorId preferred[kPlanSectors];
  int preferredSources[kPlanSectors];
  // Where each run that fell short stopped.
  PlanStop stops[kGamePieceCount];
};

struct PlanOutcome {
  bool ran;  // the plan ran: every file below was decided
  FileOutcome files[kPlanFiles];
};

// What a record keeps of one file's bytes written (or that a dry run would
// write), when any were read: their digests, and where each of them came
// from, in file order.
struct FileRecord {
  d88::Digests digests;
  Piece pieces[kMaxPieces];
  int pieceCount;
};

// What a run keeps for its record, beside its outcome: every copy of a
// sector's data into the work buffer, the probe's first, which of them each
// of the buffer's bytes holds last (0: none), and each file's record.
struct PlanRecord {
  SectorRead reads[kMaxReads];
  int readCount;
  unsigned char origins[kPlanBytes];
  FileRecord files[kPlanFiles];
};

// Everything one run of the plan owns, made by its caller and handed to it,
// so that two runs in one process share nothing.
struct PlanRun {
  // Every read of the run lands here. Each run starts from its zeros, and it
  // is never cleared between steps, so a short read leaves what an earlier
  // step of the run put behind it.
  unsigned char workBuffer[kPlanBytes];
  PlanOutcome outcome;
  OutputFiles outputs;
  // Where the run keeps its record, made by the caller only when one is
  // asked for; null: nothing is kept or computed for one.
  PlanRecord* record;
};

// Told as the plan goes, so that each message stands where it happened: a
// file's bytes were read (and it is about to be written), a GAME track fell
// short (stops[stop] of the outcome), a file is done. Each is handed the
// context.
struct PlanReport {
  const void* context;
  void (*read)(const void* context, const FileOutcome& file);
  void (*pieceShort)(const void* context, const FileOutcome& game, int stop);
  void (*done)(const void* context, const FileOutcome& file);
};

// Selects the image's disk and the sectors 1 to 16 of each track, as every
// run starts. False when the image holds no such disk.
bool prepareImage(D88Image& image, int disk);

// What a run of the plan is handed.
struct PlanRequest {
  // The image, or the dumps of one disk to salvage from (in the order
  // given), each prepared.
  D88Image* const* images;
  int imageCount;
  // Which files the images are, so that none is ever written: those the
  // system could identify.
  const FileIdentity* identities;
  int identityCount;
  // The file --expect read, written over by no output either; null without.
  const FileIdentity* expectFile;
  // Decides and reports everything, but writes nothing.
  bool dryRun;
  // The outputs go into a directory that a run would make: no name there
  // stands in a dry run's way.
  bool intoNewDirectory;
  // For several dumps, the salvage that decides each sector over them.
  Salvage* salvage;
};

// The most tracks the plan reads.
constexpr int kMaxPlanTracks = 9;

// The tracks the plan reads, each once: their count.
int planTracks(int tracks[kMaxPlanTracks]);

// Runs the plan once over the run's own state: what became of each file goes
// to its outcome and, when it keeps one, its record.
void runExtractionPlan(const PlanRequest& request, const PlanReport& report,
                       PlanRun* run);
