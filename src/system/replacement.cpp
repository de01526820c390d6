/*
 * Looks at what stands under the output's name, compares the file it leads to with the inputs, and
 * only then judges by kind, so a link to an input is refused too.
 */
#include "system/replacement.h"

#include <cerrno>

#include "system/system.h"

int examineOutput(const char* name, const FileIdentity* inputs, int inputCount,
                  OutputTarget* target) {
  *target = {false, 0, false, {}};
  PathFacts facts;
  const int error = examinePath(name, &facts);
  if (error != 0) return error;
  // examinePath leaves a link unidentified, so identifyFile follows it here; a dangling link stays
  // unidentified and matches no input.
  target->identified =
      facts.kind != PathKind::none &&
      (facts.identified || identifyFile(name, &facts.identity));
  target->identity = facts.identity;
  for (int i = 0; target->identified && i < inputCount; ++i)
    if (target->identity == inputs[i]) return kInputImage;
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
