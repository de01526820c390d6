// Whether an output name may be replaced, decided once for every system
// from what stands under it.
#pragma once

// What a replacement takes over from the file it replaces.
struct OutputTarget {
  bool replacesFile;     // a regular file stands under the name
  unsigned permissions;  // its permission bits, when it does
};

// examineOutput's answer for a FIFO, device or socket, which is never opened.
constexpr int kNotRegularFile = -1;

// 0 when nothing, a regular file the user may write, or a link stands under
// the name (a link is replaced, not followed); EISDIR for a directory,
// kNotRegularFile, or the system's error number.
int examineOutput(const char* name, OutputTarget* target);
