#include "d88cut/output_file.h"

#include <cerrno>

#include "system/replacement.h"
#include "system/system.h"

namespace {

// Writes the temporary, puts it on the storage device and closes it; 0 or
// the error of the first step that failed.
int saveTemporary(int outFile, const unsigned char* data, int length,
                  const OutputTarget& target) {
  int error = writeTemporary(outFile, data, length);
  if (error == 0)
    error = sealTemporary(outFile, target.replacesFile, target.permissions);
  const int closeError = closeTemporary(outFile);
  return error != 0 ? error : closeError;
}

}  // namespace

void startOutputs(OutputFiles* outputs, const FileIdentity* inputs,
                  int inputCount) {
  outputs->inputs = inputs;
  outputs->inputCount = inputCount;
  outputs->writtenCount = 0;
  outputs->anyCommitted = false;
}

int examineOutputName(const OutputFiles& outputs, const char* name) {
  OutputTarget target;
  return examineOutput(name, outputs.inputs, outputs.inputCount, &target);
}

int replaceOutput(OutputFiles* outputs, const char* name,
                  const unsigned char* data, int length) {
  OutputTarget target;
  const int refusal =
      examineOutput(name, outputs->inputs, outputs->inputCount, &target);
  if (refusal != 0) return refusal;
  const int outFile = createTemporary(name);
  if (outFile < 0) return errno;
  int error = saveTemporary(outFile, data, length, target);
  if (error == 0) error = commitTemporary(name);
  if (error != 0) {
    discardTemporary();
    return error;
  }
  outputs->anyCommitted = true;
  FileIdentity* next = &outputs->written[outputs->writtenCount];
  if (outputs->writtenCount < kPlanFiles && identifyFile(name, next))
    ++outputs->writtenCount;
  return 0;
}

int replaceRecord(OutputFiles* outputs, const char* name,
                  const unsigned char* data, int length) {
  OutputTarget target;
  if (examineOutput(name, outputs->written, outputs->writtenCount, &target) ==
      kInputImage)
    return kRunOutput;
  return replaceOutput(outputs, name, data, length);
}

int syncOutputs(const OutputFiles& outputs) {
  return outputs.anyCommitted ? syncCurrentDirectory() : 0;
}
