#include "d88cut/output_file.h"

#include <cerrno>
#include <cstring>

#include "d88cut/messages.h"
#include "d88cut/platform.h"

std::FILE* outFile = nullptr;

namespace {

bool imageIdentified = false;
FileIdentity imageIdentity;

bool isInputImage(const char* name) {
  FileIdentity output;
  return imageIdentified && identifyFile(name, &output) &&
         output == imageIdentity;
}

bool refuse(const char* name, const char* reason) {
  printError("cannot write %s: %s\n", name, reason);
  return false;
}

bool refuse(const char* name, int error) {
  return refuse(name, error == kNotRegularFile ? "not a regular file"
                                               : std::strerror(error));
}

// Writes the temporary, puts it on the storage device and closes it; 0 or
// the error of the first step that failed.
int writeTemporary(const unsigned char* data, int length,
                   const OutputTarget& target) {
  const bool written =
      std::fwrite(data, 1, length, outFile) == static_cast<std::size_t>(length);
  const int error = written ? sealTemporary(outFile, target) : errno;
  const bool closed = std::fclose(outFile) == 0;
  const int closeError = errno;
  outFile = nullptr;
  if (error != 0) return error;
  return closed ? 0 : closeError;
}

bool anyCommitted = false;

}  // namespace

void rememberInputImage(const char* imagePath) {
  imageIdentified = identifyFile(imagePath, &imageIdentity);
}

bool replaceOutput(const char* name, const unsigned char* data, int length) {
  if (isInputImage(name)) return refuse(name, "it is the input image");
  OutputTarget target;
  const int refusal = examineOutput(name, &target);
  if (refusal != 0) return refuse(name, refusal);
  outFile = createTemporary(name);
  if (outFile == nullptr) return refuse(name, errno);
  int error = writeTemporary(data, length, target);
  if (error == 0) error = commitTemporary(name);
  if (error == 0) return anyCommitted = true;
  discardTemporary();
  return refuse(name, error);
}

bool finishOutputs() {
  const int error = anyCommitted ? syncCurrentDirectory() : 0;
  if (error == 0) return true;
  printError("cannot sync the current directory: %s\n", std::strerror(error));
  return false;
}
