#include "d88cut/output_file.h"

#include <cerrno>

#include "d88cut/extraction_plan.h"
#include "system/replacement.h"
#include "system/system.h"

std::FILE* outFile = nullptr;

namespace {

const FileIdentity* inputImages = nullptr;
int inputImageCount = 0;
bool anyCommitted = false;

// Writes the temporary, puts it on the storage device and closes it; 0 or
// the error of the first step that failed.
int writeTemporary(const unsigned char* data, int length,
                   const OutputTarget& target) {
  const bool written =
      std::fwrite(data, 1, length, outFile) == static_cast<std::size_t>(length);
  const int error =
      written ? sealTemporary(outFile, target.replacesFile, target.permissions)
              : errno;
  const bool closed = std::fclose(outFile) == 0;
  const int closeError = errno;
  outFile = nullptr;
  if (error != 0) return error;
  return closed ? 0 : closeError;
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
  if (outFile == nullptr) return errno;
  int error = writeTemporary(data, length, target);
  if (error == 0) error = commitTemporary(name);
  if (error == 0) {
    anyCommitted = true;
    return 0;
  }
  discardTemporary();
  return error;
}

int syncOutputs() { return anyCommitted ? syncCurrentDirectory() : 0; }
