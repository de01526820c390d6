/*
 * Guards a run's output names around replaceFile and remembers what was written. startOutputs must
 * come first; each replaceOutput then adds to the written list, which replaceRecord checks before
 * it writes the record.
 */
#include "d88cut/output_file.h"

#include "system/replacement.h"
#include "system/system.h"

void startOutputs(OutputFiles* outputs, const FileIdentity* inputs,
                  int inputCount, const FileIdentity* expectFile) {
  // The identities are kept by pointer and must outlive the run's writing.
  outputs->inputs = inputs;
  outputs->inputCount = inputCount;
  outputs->expectFile = expectFile;
  outputs->writtenCount = 0;
  outputs->anyCommitted = false;
}

int examineOutputName(const OutputFiles& outputs, const char* name) {
  OutputTarget target;
  const int refusal =
      examineOutput(name, outputs.inputs, outputs.inputCount, &target);
  // An input image keeps its own refusal; otherwise a match with the --expect file overrides the
  // result. The identity is read only when identified says it is there.
  const bool expectFile = refusal != kInputImage &&
                          outputs.expectFile != nullptr && target.identified &&
                          mayBeSameFile(target.identity, *outputs.expectFile);
  return expectFile ? kExpectFile : refusal;
}

int replaceOutput(OutputFiles* outputs, const char* name,
                  const unsigned char* data, int length) {
  // replaceFile refuses the inputs itself; only the --expect file needs a
  // look of its own, so that a plain run examines each name once.
  int error =
      outputs->expectFile != nullptr ? examineOutputName(*outputs, name) : 0;
  if (error == 0)
    error =
        replaceFile(name, outputs->inputs, outputs->inputCount, data, length);
  if (error != 0) return error;
  outputs->anyCommitted = true;
  FileIdentity* next = &outputs->written[outputs->writtenCount];
  // Identified only after the replacement, when the name leads to the new file. A failure here
  // leaves the slot free and is no error.
  if (outputs->writtenCount < kPlanFiles && identifyFile(name, next))
    ++outputs->writtenCount;
  return 0;
}

int replaceRecord(OutputFiles* outputs, const char* name,
                  const unsigned char* data, int length) {
  OutputTarget target;
  // The written files are passed in the place of inputs, so kInputImage here means an output of
  // this run.
  if (examineOutput(name, outputs->written, outputs->writtenCount, &target) ==
      kInputImage)
    return kRunOutput;
  return replaceOutput(outputs, name, data, length);
}

int syncOutputs(const OutputFiles& outputs) {
  return outputs.anyCommitted ? syncCurrentDirectory() : 0;
}
