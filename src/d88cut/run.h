// A run of the plan on an open image, told in d88cut's words on the console
// as it goes, as the program and the page both run it.
#pragma once

#include "d88/d88_image.h"
#include "d88cut/extraction_plan.h"
#include "system/system.h"

// What a run is asked to do.
struct CutRequest {
  const char* name;  // what messages call the image
  // Which file it is, so that it is never written; null when not known.
  const FileIdentity* identity;
  int disk;     // the disk to cut; -1: the first, with a note when more follow
  bool dryRun;  // decide and tell everything, write nothing
};

// Selects the disk and runs the plan, then makes the outputs durable; what
// became of each file goes to *outcome. The exit status: 0 when all five
// files were cut whole and every message was written.
int cutOpenImage(D88Image& image, const CutRequest& request,
                 PlanOutcome* outcome);
