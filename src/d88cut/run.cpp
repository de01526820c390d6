#include "d88cut/run.h"

#include <cstdio>
#include <cstring>

#include "d88/sector_flags.h"
#include "d88cut/extraction_plan.h"
#include "d88cut/messages.h"
#include "d88cut/output_file.h"
#include "system/system.h"

namespace {

void printStop(const FileOutcome& file, int index) {
  const D88Image::StopPoint& stop = file.stops[index];
  char text[128];
  printError("stopped ... %s: C %d H %d R %d N %d: %s\n", file.name, stop.id.c,
             stop.id.h, stop.id.r, stop.id.n,
             describeStop(stop, file.stopHints[index], text, sizeof text));
}

// Before a file is written: one line for each sector its bytes came from
// that the imaging machine marked deleted or could not read cleanly, where
// its run stopped, and that it is being cut.
void reportRead(const FileOutcome& file) {
  for (int i = 0; i < file.flaggedCount; ++i) {
    const d88::SectorHeader& sector = file.flagged[i];
    char what[96];
    d88::describeFlags(sector, what, sizeof what);
    printError("warning ... %s: C %d H %d R %d N %d: %s\n", file.name, sector.c,
               sector.h, sector.r, sector.n, what);
  }
  if (!file.pieced)
    for (int i = 0; i < file.stopCount; ++i) printStop(file, i);
  if (file.bytesRead > 0) printProgress("cutting ... %s\n", file.name);
}

void reportPieceShort(const FileOutcome& game, int stop) {
  printStop(game, stop);
  printProgress("read error = %04x\n",
                static_cast<unsigned>(game.stopBytes[stop]));
}

void reportDone(const FileOutcome& file) {
  if (file.writeError != 0)
    printError("cannot write %s: %s\n", file.name,
               writeErrorText(file.writeError));
  if (file.bytesRead == 0)
    printError("not found ... %s\n", file.name);
  else if (file.bytesRead < file.bytesWanted)
    printError("short read ... %s (%04x of %04x bytes)\n", file.name,
               static_cast<unsigned>(file.bytesRead),
               static_cast<unsigned>(file.bytesWanted));
}

constexpr PlanReport kReport = {reportRead, reportPieceShort, reportDone};

// An image that opens but cannot be read (a directory) is told apart from
// one that simply holds no whole disk header.
bool selectDisk(D88Image& image, const CutRequest& request) {
  if (image.getForeignFormat() != nullptr) {
    printError("cannot read %s: not a D88 image (%s)\n", request.name,
               image.getForeignFormat());
    return false;
  }
  if (image.getDiskCount() == 0) {
    if (image.getLastError() != 0)
      printError("cannot read %s: %s\n", request.name,
                 std::strerror(image.getLastError()));
    else
      printError("no disk in %s\n", request.name);
    return false;
  }
  const int disk = request.disk < 0 ? 0 : request.disk;
  if (!prepareImage(image, disk)) {
    if (disk < image.getDiskCount() && image.getLastError() != 0)
      printError("cannot read %s: %s\n", request.name,
                 std::strerror(image.getLastError()));
    else
      printError("no disk %d in %s (it holds %d)\n", disk, request.name,
                 image.getDiskCount());
    return false;
  }
  if (request.disk < 0 && image.getDiskCount() > 1)
    printError(
        "note ... %s holds %d disks; cutting disk 0 (--disk N cuts "
        "another)\n",
        request.name, image.getDiskCount());
  return true;
}

}  // namespace

int cutOpenImage(D88Image& image, const CutRequest& request,
                 PlanOutcome* outcome) {
  if (!selectDisk(image, request)) return 1;
  prepareRun();
  runExtractionPlan({&image, request.identity, request.dryRun}, kReport,
                    outcome);
  const bool whole = allWhole(*outcome);
  const int syncError = request.dryRun ? 0 : syncOutputs();
  if (syncError != 0)
    printError("cannot sync the current directory: %s\n",
               std::strerror(syncError));
  return finishStandardOutput() && whole && syncError == 0 ? 0 : 1;
}
