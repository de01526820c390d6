// A run of the plan on open images, told in d88cut's words on the console
// as it goes, as the program and the page both run it.
#pragma once

#include "d88/d88_image.h"
#include "d88cut/expectations.h"
#include "d88cut/extraction_plan.h"
#include "system/system.h"

// What a run is asked to do.
struct CutRequest {
  // The image, or the dumps of one disk to salvage from, open, and what
  // messages call them.
  D88Image* const* images;
  const char* const* names;
  int imageCount;
  // Which files they are, so that none is ever written: those known.
  const FileIdentity* identities;
  int identityCount;
  int disk;     // the disk to cut; -1: the first, with a note when more follow
  bool dryRun;  // decide and tell everything, write nothing
  // A file with a flagged sector in it, or of one byte value throughout,
  // fails the run as one not cut whole does.
  bool strict;
  // A dry run's outputs go into a directory that a run would make.
  bool intoNewDirectory;
  // Of a salvage: the dumps to trust where copies differ, by their index,
  // most trusted first.
  const int* preferred;
  int preferredCount;
  // Of a salvage: where the copies disagree, the rows of their bytes that
  // differ, after the stopped line.
  bool explain;
  // What each file should be, and the file that says so, when asked; the
  // run then keeps a record, for each file's digests.
  const Expectations* expect;
  const char* expectName;
  // Which file that is, so that no output of the run replaces it.
  const FileIdentity* expectFile;
};

// Selects the disk of each image and runs the plan over the run's own state,
// then makes the outputs durable; what became of each file goes to the run's
// outcome (and record, when it keeps one), and each file is held to what
// it should be when asked. The exit status: 0 when all five files were cut
// whole and as expected, and every message was written.
int cutOpenImages(const CutRequest& request, PlanRun* run);
