// What a run of the plan came to, judged once from its outcome as values:
// how many files were cut whole, the flagged sectors and the filler that
// went into them, and the one plain conclusion the stops point at. The
// program puts it into words after a run's last line.
#pragma once

#include "d88cut/extraction_plan.h"

// What the places where the run stopped say of the disk.
enum class Conclusion {
  none,
  // A track the files need lies past the disk's last: diskTracks, neededTrack.
  shortDisk,
  // No file was cut whole, and where the files' sectors should be the
  // tracks hold sectors of another size: foundN, wantedN.
  otherSectorSize,
  // Sectors went in flagged, or were short or missing, on a disk laid out as
  // the files' is: another dump of it may hold them whole.
  localDamage,
};

struct RunVerdict {
  int wholeCount;  // of kPlanFiles
  // The files, one bit each by their index in the plan, that flagged
  // sectors went into, and that hold one byte value throughout.
  unsigned flaggedFiles;
  unsigned fillerFiles;
  // Those not as the expected file says, once held to it (by the caller).
  unsigned unexpectedFiles;
  int flaggedSectors;  // the flagged sectors that went in, each once
  Conclusion conclusion;
  int diskTracks;  // shortDisk: the disk's tracks, up to its last
  int neededTrack;
  int foundN;  // otherSectorSize: the size codes found and sought
  int wantedN;
};

RunVerdict judgeRun(const PlanOutcome& outcome);

// Every file whole and as expected, nothing flagged in any, none filler: a
// run that needs no closing word.
bool isClean(const RunVerdict& verdict);
