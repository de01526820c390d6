// The fixed plan that cuts DRIVER, MUS00, MUS01, 1A00 and GAME out of the
// selected disk of the image it is handed into the current directory, and
// what became of each file, as data: the program turns it into words as the
// plan goes.
#pragma once

#include "d88/d88_image.h"
#include "system/system.h"

constexpr int kWorkBufferSize = 80 * 16 * 256;
constexpr int kPlanFiles = 5;
constexpr int kGamePieceCount = 4;
constexpr int kSectorsPerTrack = 16;

// Every read of the plan lands here. It is never cleared between steps, so a
// short read leaves what an earlier step put behind it.
extern unsigned char workBuffer[kWorkBufferSize];

enum class FileResult { whole, inPart, notFound, notWritten };

// What the disk holds near where a run stopped, that points at the cause:
// for a track it does not have, its last track; for a sector not on the
// track, the first sector there with the sought R under another ID.
struct StopHint {
  int lastTrack;  // -1: the disk has no track, or the track is not past it
  bool otherIdFound;
  d88::SectorId otherId;
};

// What became of one file.
struct FileOutcome {
  const char* name;
  FileResult result;
  int bytesRead;  // counted in whole sectors, as a run counts them
  int bytesWanted;
  bool pieced;  // put together from runs, each told as it fell short
  // The sectors its bytes came from that the imaging machine marked deleted
  // or could not read cleanly, in the order read.
  d88::SectorHeader flagged[kGamePieceCount * kSectorsPerTrack];
  std::int64_t flaggedOffsets[kGamePieceCount * kSectorsPerTrack];
  int flaggedCount;
  // Where the header of each sector its bytes came from starts in the file,
  // in the order read.
  std::int64_t sectorOffsets[kGamePieceCount * kSectorsPerTrack];
  int sectorCount;
  // Where each run that fell short stopped, and the bytes it gave.
  D88Image::StopPoint stops[kGamePieceCount];
  StopHint stopHints[kGamePieceCount];
  int stopBytes[kGamePieceCount];
  int stopCount;
  int writeError;  // 0, a system error number, or a WriteRefusal
};

struct PlanOutcome {
  FileOutcome files[kPlanFiles];
};

// Told as the plan goes, so that each message stands where it happened: a
// file's bytes were read (and it is about to be written), a GAME track fell
// short (stops[stop] of the outcome), a file is done.
struct PlanReport {
  void (*read)(const FileOutcome& file);
  void (*pieceShort)(const FileOutcome& game, int stop);
  void (*done)(const FileOutcome& file);
};

// Selects the image's disk and the sectors 1 to 16 of each track, as every
// run starts. False when the image holds no such disk.
bool prepareImage(D88Image& image, int disk);

// What a run of the plan is handed.
struct PlanRequest {
  D88Image* image;  // prepared
  // Which file the image is, so that it is never written; null when the
  // system could not say.
  const FileIdentity* imageIdentity;
  // Decides and reports everything, but writes nothing.
  bool dryRun;
};

// Runs the plan once and fills in what became of each file.
void runExtractionPlan(const PlanRequest& request, const PlanReport& report,
                       PlanOutcome* outcome);

bool allWhole(const PlanOutcome& outcome);

// The words for why a file could not be written.
const char* writeErrorText(int writeError);

// Why a run stopped short, in the words of the stopped line; text is used
// where the words need numbers.
const char* describeStop(const D88Image::StopPoint& stop, const StopHint& hint,
                         char* text, int capacity);
