// Whether an output name may be replaced, decided once for every system
// from what stands under it.
#pragma once

#include "system/system.h"

// What a replacement takes over from the file it replaces, and which file
// the name leads to, following a link.
struct OutputTarget {
  bool replacesFile;     // a regular file stands under the name
  unsigned permissions;  // its permission bits, when it does
  bool identified;       // something stands under the name, and it is:
  FileIdentity identity;
};

// Why a name may not be replaced, beside the system's error numbers (which
// are positive) and kNotRegularFile, for a FIFO, device or socket, which is
// never opened.
enum WriteRefusal : int {
  kInputImage = -2,  // the name leads to the image being read
  kRunOutput = -3,   // the name leads to a file this run wrote
  kExpectFile = -4,  // the name leads to the file --expect read
};

// 0 when nothing, a regular file the user may write, or a link stands under
// the name (a link is replaced, not followed); kInputImage when the name
// leads to one of the input files, by any name or link; EISDIR for a
// directory, kNotRegularFile, or the system's error number. The target's
// identity is filled in whatever the answer.
int examineOutput(const char* name, const FileIdentity* inputs, int inputCount,
                  OutputTarget* target);

// Replaces the named file in the current directory with the bytes: written
// whole to a private temporary beside it, put on the storage device, given
// the replaced file's permission bits, then renamed over it, so that a
// failure or an interruption leaves the earlier file exactly as it was. 0,
// or why not (examineOutput's refusal, or a step's system error number).
int replaceFile(const char* name, const FileIdentity* inputs, int inputCount,
                const unsigned char* data, int length);
