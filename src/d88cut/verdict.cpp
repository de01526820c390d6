/*
 * Boils a run's outcome down to one RunVerdict, keeping no state between calls. judgeRun counts
 * the whole files, then the flagged sectors, and reads the stops last, because the conclusion
 * drawn from them depends on both counts.
 */
#include "d88cut/verdict.h"

namespace {

// The source must match too, since sectors of different dumps can lie at the same offset.
bool sameSector(const FileOutcome& a, int i, const FileOutcome& b, int j) {
  return a.flaggedSources[i] == b.flaggedSources[j] &&
         a.flaggedOffsets[i] == b.flaggedOffsets[j];
}

// Whether the flagged sector was counted already, with an earlier file or
// earlier in this one (DRIVER and MUS00 share their first sectors).
bool countedBefore(const PlanOutcome& outcome, int file, int index) {
  const FileOutcome& here = outcome.files[file];
  for (int earlier = 0; earlier <= file; ++earlier) {
    const FileOutcome& other = outcome.files[earlier];
    // In its own file the search ends before index, or the sector would match itself and never be
    // counted.
    const int count = earlier < file ? other.flaggedCount : index;
    for (int i = 0; i < count; ++i)
      if (sameSector(other, i, here, index)) return true;
  }
  return false;
}

// A flagged sector shared by files 0 and 1 sets both bits, making flaggedFiles 3, yet adds only 1
// to flaggedSectors.
void judgeFlagged(const PlanOutcome& outcome, RunVerdict* verdict) {
  for (int file = 0; file < kPlanFiles; ++file) {
    const FileOutcome& outcomeOf = outcome.files[file];
    if (outcomeOf.flaggedCount > 0) verdict->flaggedFiles |= 1u << file;
    if (outcomeOf.filler >= 0) verdict->fillerFiles |= 1u << file;
    for (int i = 0; i < outcomeOf.flaggedCount; ++i)
      if (!countedBefore(outcome, file, i)) ++verdict->flaggedSectors;
  }
}

// The first conclusion the stops bear out: a track past the disk's last
// (the highest the files need), else sectors of another size found where
// every file's should be.
void judgeStops(const PlanOutcome& outcome, RunVerdict* verdict) {
  bool stopped = false;
  for (const FileOutcome& file : outcome.files) {
    for (int i = 0; i < file.stopCount; ++i) {
      const PlanStop& stop = file.stops[i];
      stopped = true;
      // The conclusion is not tested here, so a short disk replaces an otherSectorSize found
      // earlier. With lastTrack 79, stops at tracks 80 and then 82 leave diskTracks 80 and
      // neededTrack 82.
      if (stop.hint.lastTrack >= 0 && stop.at.track > verdict->neededTrack) {
        verdict->conclusion = Conclusion::shortDisk;
        verdict->diskTracks = stop.hint.lastTrack + 1;
        verdict->neededTrack = stop.at.track;
      }
      const bool otherSize = stop.hint.otherIdFound &&
                             stop.hint.otherId.n != stop.at.id.n &&
                             stop.hint.otherId.n <= d88::kLargestSizeCode;
      if (otherSize && verdict->conclusion == Conclusion::none &&
          verdict->wholeCount == 0) {
        verdict->conclusion = Conclusion::otherSectorSize;
        verdict->foundN = stop.hint.otherId.n;
        verdict->wantedN = stop.at.id.n;
      }
    }
  }
  // Flagged sectors alone lead here too, even without a stop.
  if (verdict->conclusion == Conclusion::none &&
      (stopped || verdict->flaggedSectors > 0))
    verdict->conclusion = Conclusion::localDamage;
}

}  // namespace

RunVerdict judgeRun(const PlanOutcome& outcome) {
  RunVerdict verdict{};
  verdict.conclusion = Conclusion::none;
  verdict.neededTrack = -1;
  for (const FileOutcome& file : outcome.files)
    if (file.result == FileResult::whole) ++verdict.wholeCount;
  judgeFlagged(outcome, &verdict);
  judgeStops(outcome, &verdict);
  return verdict;
}

// judgeRun leaves unexpectedFiles at zero, so a caller that compares files must set it before
// asking.
bool isClean(const RunVerdict& verdict) {
  return verdict.wholeCount == kPlanFiles && verdict.flaggedFiles == 0 &&
         verdict.fillerFiles == 0 && verdict.unexpectedFiles == 0;
}
