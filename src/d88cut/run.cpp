#include "d88cut/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "d88/sector_flags.h"
#include "d88cut/extraction_plan.h"
#include "d88cut/messages.h"
#include "d88cut/output_file.h"
#include "d88cut/verdict.h"
#include "system/hex_dump.h"
#include "system/system.h"

namespace {

// What a run's lines are told from: the request, and the salvage whose
// copies --explain shows where they differ.
struct RunLines {
  const CutRequest& request;
  const Salvage& salvage;
};

// Each set of copies that disagree, by number with the dumps that hold it,
// then the rows of their bytes that differ, one copy's row above the next.
void explainCopies(const RunLines& lines, const CopyGroups& groups) {
  char labels[kMaxCopyGroups][4];
  const char* labelled[kMaxCopyGroups];
  const unsigned char* copies[kMaxCopyGroups];
  for (int g = 0; g < groups.count; ++g) {
    std::snprintf(labels[g], sizeof labels[g], "%d", g + 1);
    labelled[g] = labels[g];
    copies[g] = lines.salvage.disagreeingCopy(g);
    FormattedText holders;
    describeHolders(groups.held[g], lines.request.names, &holders);
    printError("  copy %d in %s\n", g + 1, holders.text());
  }
  std::fflush(stderr);
  writeDifferingRows(stderr, copies, labelled, groups.count,
                     lines.salvage.disagreeingLength());
}

void printStop(const RunLines& lines, const FileOutcome& file, int index) {
  const CutRequest& request = lines.request;
  const PlanStop& stop = file.stops[index];
  FormattedText words;
  describeStop(stop, request.names, request.imageCount, &words);
  printError("stopped ... %s: C %d H %d R %d N %d: %s\n", file.name,
             stop.at.id.c, stop.at.id.h, stop.at.id.r, stop.at.id.n,
             words.text());
  if (request.explain && stop.salvage == SalvageStop::disagree)
    explainCopies(lines, stop.groups);
}

// How many of the file's sectors each dump gave, when any came from a dump
// other than the first.
void printSalvaged(const CutRequest& request, const FileOutcome& file) {
  FormattedText words;
  if (describeSalvaged(file, request.names, request.imageCount, &words))
    printError("salvaged ... %s: %s\n", file.name, words.text());
}

// Before a file is written: one line for each sector its bytes came from
// that the imaging machine marked deleted or could not read cleanly (and,
// salvaging, the dump it came from), where its run stopped, which dumps gave
// its sectors, and that it is being cut.
void reportRead(const void* context, const FileOutcome& file) {
  const auto& lines = *static_cast<const RunLines*>(context);
  const CutRequest& request = lines.request;
  const bool salvaging = request.imageCount > 1;
  for (int i = 0; i < file.flaggedCount; ++i) {
    const d88::SectorHeader& sector = file.flagged[i];
    char what[96];
    d88::describeFlags(sector, what, sizeof what);
    printError("warning ... %s: C %d H %d R %d N %d: %s%s%s%s\n", file.name,
               sector.c, sector.h, sector.r, sector.n, what,
               salvaging ? " (in " : "",
               salvaging ? request.names[file.flaggedSources[i]] : "",
               salvaging ? ")" : "");
  }
  for (int i = 0; i < file.preferredCount; ++i) {
    const d88::SectorId& id = file.preferred[i];
    printError(
        "warning ... %s: C %d H %d R %d N %d: the dumps disagree; taken from "
        "%s, as preferred\n",
        file.name, id.c, id.h, id.r, id.n,
        request.names[file.preferredSources[i]]);
  }
  if (!file.pieced)
    for (int i = 0; i < file.stopCount; ++i) printStop(lines, file, i);
  if (salvaging) printSalvaged(request, file);
  if (file.bytesRead > 0) printProgress("cutting ... %s\n", file.name);
  if (file.filler >= 0)
    printError(
        "warning ... %s: every byte is %02x: the disk may be blank or not the "
        "one these files come from\n",
        file.name, static_cast<unsigned>(file.filler));
}

void reportPieceShort(const void* context, const FileOutcome& game, int stop) {
  printStop(*static_cast<const RunLines*>(context), game, stop);
  printProgress("read error = %04x\n",
                static_cast<unsigned>(game.stops[stop].bytes));
}

void reportDone(const void*, const FileOutcome& file) {
  if (file.writeError != 0)
    printError("cannot write %s: %s\n", file.name,
               writeErrorText(file.writeError));
  if (file.bytesRead == 0)
    printError("not found ... %s\n", file.name);
  else if (file.bytesRead < file.bytesWanted)
    printError("short read ... %s (%d of %d bytes)\n", file.name,
               file.bytesRead, file.bytesWanted);
}

// What the entries of the file's name in the expected file are: the first,
// and how many more.
void sayEntries(const Expectations& expect, int file, FormattedText* text) {
  const int count = expect.count(file);
  if (count == 0) {
    text->add("none");
    return;
  }
  const ExpectedFile& first = expect.entry(file, 0);
  if (first.sha1[0] != '\0')
    text->add("%s", first.sha1);
  else
    text->add("crc32 %s, size %lld", first.crc32, first.size);
  if (count > 1) text->add(" and %d more", count - 1);
}

// Each file held to the entries of its name, once the plan has run: those
// not as expected, one bit each by their index in the plan.
unsigned reportExpected(const CutRequest& request, const PlanRun& run) {
  unsigned unexpected = 0;
  if (request.expect == nullptr) return unexpected;
  for (int i = 0; i < kPlanFiles; ++i) {
    const FileOutcome& file = run.outcome.files[i];
    const d88::Digests* digests = file.bytesRead > 0 && run.record != nullptr
                                      ? &run.record->files[i].digests
                                      : nullptr;
    if (digests != nullptr && request.expect->matches(i, *digests)) {
      printProgress("expected ... %s: as in %s\n", file.name,
                    request.expectName);
      continue;
    }
    unexpected |= 1u << i;
    FormattedText entries;
    sayEntries(*request.expect, i, &entries);
    printError("expected ... %s: not as in %s (%s%s; %s has %s)\n", file.name,
               request.expectName, digests != nullptr ? "sha1 " : "not cut",
               digests != nullptr ? digests->sha1 : "", request.expectName,
               entries.text());
  }
  return unexpected;
}

// An image that opens but cannot be read (a directory) is told apart from
// one that simply holds no whole disk header.
bool selectDisk(D88Image& image, const char* name, int chosen) {
  if (image.getForeignFormat() != nullptr) {
    printError("cannot read %s: not a D88 image (%s)\n", name,
               image.getForeignFormat());
    return false;
  }
  if (image.getDiskCount() == 0) {
    if (image.getLastError() != 0)
      printError("cannot read %s: %s\n", name,
                 std::strerror(image.getLastError()));
    else
      printError("no disk in %s\n", name);
    return false;
  }
  const int disk = chosen < 0 ? 0 : chosen;
  if (!prepareImage(image, disk)) {
    if (disk < image.getDiskCount() && image.getLastError() != 0)
      printError("cannot read %s: %s\n", name,
                 std::strerror(image.getLastError()));
    else
      printError("no disk %d in %s (it holds %d)\n", disk, name,
                 image.getDiskCount());
    return false;
  }
  if (chosen < 0 && image.getDiskCount() > 1)
    printError(
        "note ... %s holds %d disks; cutting disk 0 (--disk N cuts "
        "another)\n",
        name, image.getDiskCount());
  return true;
}

// A disk's name and media in a message's words: the name's bytes past ASCII
// shown by their values, as they may be of any code page.
void sayDisk(const D88Image& image, FormattedText* words) {
  for (const char* at = image.getDiskName(); *at != '\0'; ++at) {
    const auto byte = static_cast<unsigned char>(*at);
    words->add(byte < 0x80 ? "%c" : "\\x%02x", byte);
  }
  const char* separator = words->length() == 0 ? "no name, " : ", ";
  const char* media = d88::mediaName(image.getMediaType());
  if (media != nullptr)
    words->add("%s%s", separator, media);
  else
    words->add("%smedia type %02x", separator, image.getMediaType());
}

// Stops a salvage over dumps of different disks before anything is read
// for the plan or written; true when they are of one.
bool checkOneDisk(const CutRequest& request, Salvage& salvage) {
  int tracks[kMaxPlanTracks];
  const int other = salvage.findOtherDisk(tracks, planTracks(tracks));
  if (other == 0) return true;
  FormattedText first;
  FormattedText second;
  sayDisk(*request.images[0], &first);
  sayDisk(*request.images[other], &second);
  printError("d88cut: the dumps are of different disks (%s: %s; %s: %s)\n",
             request.names[0], first.text(), request.names[other],
             second.text());
  return false;
}

int fileCount(unsigned files) {
  int count = 0;
  for (; files != 0; files &= files - 1) ++count;
  return count;
}

// The files of the set by name: "GAME", "DRIVER and MUS00", "DRIVER, MUS00
// and GAME".
void addFiles(FormattedText* line, const PlanOutcome& outcome, unsigned files) {
  int left = fileCount(files);
  for (int i = 0; i < kPlanFiles; ++i) {
    if ((files >> i & 1) == 0) continue;
    --left;
    line->add("%s%s", outcome.files[i].name,
              left == 0   ? ""
              : left == 1 ? " and "
                          : ", ");
  }
}

unsigned filesWith(const PlanOutcome& outcome, FileResult result) {
  unsigned files = 0;
  for (int i = 0; i < kPlanFiles; ++i)
    if (outcome.files[i].result == result) files |= 1u << i;
  return files;
}

// What became of the files that were not cut whole, and where to look.
void printNotWhole(const CutRequest& request, const PlanOutcome& outcome,
                   const RunVerdict& verdict) {
  FormattedText line;
  line.add("d88cut: %d of %d files whole (", verdict.wholeCount, kPlanFiles);
  const char* separator = "";
  for (const FileOutcome& file : outcome.files) {
    if (file.result == FileResult::whole) continue;
    line.add("%s%s %s", separator, file.name,
             file.result == FileResult::inPart     ? "in part"
             : file.result == FileResult::notFound ? "not at all"
                                                   : "not written");
    separator = ", ";
  }
  line.add(")");
  if (filesWith(outcome, FileResult::inPart) != 0 ||
      filesWith(outcome, FileResult::notFound) != 0) {
    line.add("; 'd88info --map");
    for (int i = 0; i < request.imageCount; ++i)
      line.add(" %s", request.names[i]);
    line.add("' shows where");
  }
  printError("%s\n", line.text());
}

// The closing word of a run whose files are all whole: those not as
// expected, else the flagged sectors that went into them, else the files of
// one byte value.
void printDoubts(const CutRequest& request, const PlanOutcome& outcome,
                 const RunVerdict& verdict) {
  FormattedText line;
  line.add("d88cut: %d of %d files whole, but ", kPlanFiles, kPlanFiles);
  if (verdict.unexpectedFiles != 0) {
    addFiles(&line, outcome, verdict.unexpectedFiles);
    line.add(" %s not as in %s",
             fileCount(verdict.unexpectedFiles) == 1 ? "is" : "are",
             request.expectName);
  } else if (verdict.flaggedSectors > 0) {
    line.add("%d flagged %s into ", verdict.flaggedSectors,
             verdict.flaggedSectors == 1 ? "sector went" : "sectors went");
    addFiles(&line, outcome, verdict.flaggedFiles);
    line.add(": the files may hold bad bytes");
  } else {
    addFiles(&line, outcome, verdict.fillerFiles);
    line.add(
        " %s one byte value throughout: the disk may be blank or not the "
        "one they come from",
        fileCount(verdict.fillerFiles) == 1 ? "holds" : "hold");
  }
  printError("%s\n", line.text());
}

// The plain conclusion the stops point at, when there is one to tell.
void printConclusion(const CutRequest& request, const RunVerdict& verdict) {
  switch (verdict.conclusion) {
    case Conclusion::shortDisk:
      printError(
          "note ... the disk has %d tracks; the files need track %d: it is "
          "not the disk they come from\n",
          verdict.diskTracks, verdict.neededTrack);
      return;
    case Conclusion::otherSectorSize:
      printError(
          "note ... the tracks the files need hold %d-byte sectors (N %d), "
          "not %d (N %d): it is not the disk they come from\n",
          d88::nominalSectorLength(verdict.foundN), verdict.foundN,
          d88::nominalSectorLength(verdict.wantedN), verdict.wantedN);
      return;
    case Conclusion::localDamage:
      if (request.imageCount == 1)
        printError(
            "note ... another dump of this disk may hold them: --salvage DUMP "
            "DUMP...\n");
      return;
    case Conclusion::none:
      return;
  }
}

// After a run that did not cut every file whole and clean: what it means,
// in one line, and before it what the stops point at.
void printVerdict(const CutRequest& request, const PlanOutcome& outcome,
                  const RunVerdict& verdict) {
  if (isClean(verdict)) return;
  printConclusion(request, verdict);
  if (verdict.wholeCount < kPlanFiles)
    printNotWhole(request, outcome, verdict);
  else
    printDoubts(request, outcome, verdict);
}

}  // namespace

int cutOpenImages(const CutRequest& request, PlanRun* run) {
  bool selected = true;
  for (int i = 0; i < request.imageCount; ++i)
    selected = selectDisk(*request.images[i], request.names[i], request.disk) &&
               selected;
  if (!selected) return 1;
  const bool salvaging = request.imageCount > 1;
  Salvage salvage(request.images, salvaging ? request.imageCount : 0,
                  request.preferred, request.preferredCount);
  if (salvaging && !salvage.isReady()) {
    printError("d88cut: cannot salvage: %s\n", std::strerror(ENOMEM));
    return 1;
  }
  if (salvaging && !checkOneDisk(request, salvage)) return 1;
  // Each progress line is flushed as it is printed: the standard output
  // needs no buffer of its own, nor the calls that would size one.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  prepareRun();
  const RunLines lines{request, salvage};
  const PlanReport report = {&lines, reportRead, reportPieceShort, reportDone};
  runExtractionPlan({request.images, request.imageCount, request.identities,
                     request.identityCount, request.expectFile, request.dryRun,
                     request.intoNewDirectory, salvaging ? &salvage : nullptr},
                    report, run);
  const int syncError = request.dryRun ? 0 : syncOutputs(run->outputs);
  if (syncError != 0)
    printError("cannot sync the current directory: %s\n",
               std::strerror(syncError));
  RunVerdict verdict = judgeRun(run->outcome);
  verdict.unexpectedFiles = reportExpected(request, *run);
  const bool written = finishStandardOutput();
  printVerdict(request, run->outcome, verdict);
  const bool passed = verdict.wholeCount == kPlanFiles &&
                      verdict.unexpectedFiles == 0 &&
                      (!request.strict || isClean(verdict));
  return written && passed && syncError == 0 ? 0 : 1;
}
