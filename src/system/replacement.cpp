/*
 * Decides whether an output name may be written and, if so, puts new bytes under it through a
 * temporary. The examination fills an OutputTarget, whose permission bits are later handed to the
 * sealing step. The temporary's name lives in one global buffer, so each replacement has to be
 * committed or discarded before another begins.
 */
#include "system/replacement.h"

#include <cerrno>

#include "system/system.h"

namespace {

// Writes the temporary, puts it on the storage device and closes it; 0 or
// the error of the first step that failed.
int saveTemporary(int outFile, const unsigned char* data, int length,
                  const OutputTarget& target) {
  int error = writeTemporary(outFile, data, length);
  if (error == 0)
    error = sealTemporary(outFile, target.replacesFile, target.permissions);
  // Closed even when an earlier step failed, so the descriptor is released; that earlier error is
  // the one reported.
  const int closeError = closeTemporary(outFile);
  return error != 0 ? error : closeError;
}

}  // namespace

int examineOutput(const char* name, const FileIdentity* inputs, int inputCount,
                  OutputTarget* target) {
  *target = {false, 0, false, {}};
  PathFacts facts;
  const int error = examinePath(name, &facts);
  if (error != 0) return error;
  // examinePath does not identify a link, so identifyFile follows it here; a link that leads
  // nowhere stays unidentified and skips the comparison below.
  target->identified =
      facts.kind != PathKind::none &&
      (facts.identified || identifyFile(name, &facts.identity));
  target->identity = facts.identity;
  for (int i = 0; target->identified && i < inputCount; ++i)
    if (mayBeSameFile(target->identity, inputs[i])) return kInputImage;
  switch (facts.kind) {
    case PathKind::none:
    case PathKind::link:
      return 0;
    case PathKind::directory:
      return EISDIR;
    case PathKind::other:
      return kNotRegularFile;
    case PathKind::regularFile:
      break;
  }
  if (facts.writeError != 0) return facts.writeError;
  target->replacesFile = true;
  target->permissions = facts.permissions;
  return 0;
}

int replaceFile(const char* name, const FileIdentity* inputs, int inputCount,
                const unsigned char* data, int length) {
  OutputTarget target;
  const int refusal = examineOutput(name, inputs, inputCount, &target);
  if (refusal != 0) return refusal;
  const int outFile = createTemporary(name);
  if (outFile < 0) return errno;
  int error = saveTemporary(outFile, data, length, target);
  if (error == 0) error = commitTemporary(name);
  // A failed rename leaves the temporary in place, so this covers it as well as a failed write.
  if (error != 0) discardTemporary();
  return error;
}
