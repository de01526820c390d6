// Writing the tool's output files so that nothing good is lost: each is
// written whole to a temporary beside it, put on the storage device, and only
// then takes the output's name, so a failed write, an interrupted run or a
// crash of the system leaves the earlier file exactly as it was.
#pragma once

#include "d88cut/plan_files.h"
#include "system/replacement.h"
#include "system/system.h"

// What one run's writing knows: which files its images are, and the file
// --expect read, so that no output name that leads to one of them, by any
// name or link, is ever replaced, and which files it wrote, so that its
// record replaces none.
struct OutputFiles {
  const FileIdentity* inputs;
  int inputCount;
  const FileIdentity* expectFile;  // null without --expect
  // The files written so far, as far as the system could say which they are.
  FileIdentity written[kPlanFiles];
  int writtenCount;
  bool anyCommitted;
};

// Starts a run's writing, with nothing written yet.
void startOutputs(OutputFiles* outputs, const FileIdentity* inputs,
                  int inputCount, const FileIdentity* expectFile);

// Replaces the named file in the current directory with the bytes. 0, or why
// the name may not be replaced or a step failed (a system error number, or a
// WriteRefusal: kExpectFile for the file --expect read); the file is then
// left as it was.
int replaceOutput(OutputFiles* outputs, const char* name,
                  const unsigned char* data, int length);

// Replaces the named file with the run's record, as replaceOutput does, but
// never one of the files this run wrote (kRunOutput).
int replaceRecord(OutputFiles* outputs, const char* name,
                  const unsigned char* data, int length);

// What replaceOutput would say of the name before writing: 0 when it may be
// replaced. Writes nothing.
int examineOutputName(const OutputFiles& outputs, const char* name);

// Makes the names of the files replaced so far survive a crash of the
// system. 0, or the system's error number.
int syncOutputs(const OutputFiles& outputs);
