// A record of a run that can be checked later: which images were read, and
// where every byte of every file came from, as one JSON object on one line.
#pragma once

#include "d88cut/extraction_plan.h"
#include "d88cut/run.h"

// The words of a file's result, as the record and every JSON form write
// them: "whole", "in part", "not found", "not written".
const char* fileResultName(FileResult result);

// Writes the record of the run to the file at `path` (absolute, so that it
// is the file the user named wherever the run now stands), replaced as the
// outputs are: a temporary beside it, synced, then renamed, and the
// directory synced; never over a file the run wrote. The run must have kept
// its record; `output` is the folder of the files as the user gave it (null:
// the current one). 0, or why it could not be written.
int writeManifest(const char* path, const char* output,
                  const CutRequest& request, PlanRun* run);
