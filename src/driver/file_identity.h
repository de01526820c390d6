// Which file a path names, so that two names for one file can be told apart
// from two files. This is the driver's one platform-dependent piece.
#pragma once

struct FileIdentity {
  unsigned long long volume;
  unsigned long long index;
};

// Identifies the file at path without opening it for writing. False when
// there is no such file or it cannot be examined.
bool identifyFile(const char* path, FileIdentity* identity);

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}
