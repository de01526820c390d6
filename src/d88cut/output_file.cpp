#include "d88cut/output_file.h"

#include <cerrno>

#include "d88cut/extraction_plan.h"
#include "system/replacement.h"
#include "system/system.h"

int outFile = -1;

namespace {

const FileIdentity* inputImages = nullptr;
int inputImageCount = 0;
bool anyCommitted = false;
// The files this run wrote, as far as the system could say which they are.
FileIdentity written[kPlanFiles];
int writtenCount = 0;

// Writes the temporary, puts it on the storage device and closes it; 0 or
// the error of the first step that failed.
int saveTemporary(const unsigned char* data, int length,
                  const OutputTarget& target) {
  int error = writeTemporary(outFile, data, length);
  if (error == 0)
    error = sealTemporary(outFile, target.replacesFile, target.permissions);
  const int closeError = closeTemporary(outFile);
  outFile = -1;
  return error != 0 ? error : closeError;
}

}  // namespace

void rememberInputImages(const FileIdentity* identities, int count) {
  inputImages = identities;
  inputImageCount = count;
}

int examineOutputName(const char* name) {
  OutputTarget target;
  return examineOutput(name, inputImages, inputImageCount, &target);
}

int replaceOutput(const char* name, const unsigned char* data, int length) {
  OutputTarget target;
  const int refusal =
      examineOutput(name, inputImages, inputImageCount, &target);
  if (refusal != 0) return refusal;
  outFile = createTemporary(name);
  if (outFile < 0) return errno;
  int error = saveTemporary(data, length, target);
  if (error == 0) error = commitTemporary(name);
  if (error == 0) {
    anyCommitted = true;
    if (writtenCount < kPlanFiles && identifyFile(name, &written[writtenCount]))
      ++writtenCount;
    return 0;
  }
  discardTemporary();
  return error;
}

int replaceRecord(const char* name, const unsigned char* data, int length) {
  OutputTarget target;
  if (examineOutput(name, written, writtenCount, &target) == kInputImage)
    return kRunOutput;
  return replaceOutput(name, data, length);
}

int syncOutputs() { return anyCommitted ? syncCurrentDirectory() : 0; }
