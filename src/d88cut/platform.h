// What d88cut needs of the system beyond the C library: telling two names of
// one file apart, replacing an output in one step, removing a half-written
// replacement when the run is interrupted, and text that a console shows
// readably. Paths are UTF-8 on every system. The tool's one platform file.
#pragma once

#include <cstdio>

struct FileIdentity {
  unsigned long long volume;
  unsigned long long index;
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}

// Identifies the file at path, following links, without opening it for
// writing. False when there is no such file or it cannot be examined.
bool identifyFile(const char* path, FileIdentity* identity);

// What a replacement takes over from the file it replaces.
struct OutputTarget {
  bool replacesFile;     // a regular file stands under the name
  unsigned permissions;  // its permission bits, when it does
};

// examineOutput's answer for a FIFO, device or socket, which is never opened.
constexpr int kNotRegularFile = -1;

// Decides whether the output name may be replaced: 0 when nothing, a regular
// file the user may write, or a link stands under it (a link is replaced, not
// followed); else kNotRegularFile or the system's error number.
int examineOutput(const char* name, OutputTarget* target);

// Creates a new temporary file in the current directory to become `name`,
// readable and writable by its owner only, under a name with a random part
// (a name that already exists is passed over for another), and opens it for
// binary writing. Until it is committed or discarded, an interruption
// removes it. Null, with errno set, on failure.
std::FILE* createTemporary(const char* name);

// Flushes the written temporary to the storage device and gives it its final
// permission bits: those of the file it replaces, or those a new file gets.
// 0, or the system's error number.
int sealTemporary(std::FILE* stream, const OutputTarget& target);

// Gives the closed temporary the output's name in one step, replacing what
// stood there. 0, or the system's error number; the temporary is then still
// there for discardTemporary.
int commitTemporary(const char* name);

void discardTemporary();

// Makes the names given by commitTemporary survive a crash of the system.
// 0, or the system's error number; a file system that cannot sync a
// directory has nothing to do.
int syncCurrentDirectory();

// Readies the process for a run: from now on SIGINT, SIGTERM and SIGHUP
// (Ctrl-C and Ctrl-Break on Windows) remove a temporary in progress before
// the process ends as they would end it, however many arrive; a write beyond
// the file size limit or to a closed pipe fails instead of killing it.
void prepareRun();

// Writes the text to the stream; on a Windows console through the wide
// character call, so that every character of a path is readable.
void writeText(std::FILE* stream, const char* text);
