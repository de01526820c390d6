// What d88cut and d88info need of the system beyond the C library, behind
// one small interface with one implementation per system: posix.cpp and
// windows.cpp. Code above it has no #ifdef. Paths are UTF-8 on every system.
#pragma once

#include <cstdio>

#include "d88/byte_source.h"

// The program: each defines it, and the system's own entry point (main, or
// wmain on Windows, where arguments arrive in UTF-16 whatever the code page)
// hands it the arguments as UTF-8.
int programMain(int argc, char** argv);

// Opens the file at the UTF-8 path for binary reading; null, with errno
// set, when it cannot be.
std::FILE* openForReading(const char* path);

// The error, beside the system's error numbers (which are positive), for
// what is not a regular file where one must be.
constexpr int kNotRegularFile = -1;

// Opens the file at the UTF-8 path for binary reading when it is a regular
// file (following links); a FIFO, a device or a directory is refused before
// anything opens it for reading, so that nothing waits on it or disturbs
// it. Null, with *error the system's error number or kNotRegularFile.
std::FILE* openRegularFile(const char* path, int* error);

// Whether the stream is a terminal.
bool isTerminal(std::FILE* stream);

// Which file a name leads to, following links. A file whose volume the
// system does not tell (as for a handle some emulations of Windows hand
// down) is on kAnyVolume.
struct FileIdentity {
  unsigned long long volume;
  unsigned long long index;
};

constexpr unsigned long long kAnyVolume = ~0ull;

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}

// Whether the two may be one file: a file on kAnyVolume may be any file of
// its index.
inline bool mayBeSameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.index == b.index &&
         (a.volume == b.volume || a.volume == kAnyVolume ||
          b.volume == kAnyVolume);
}

// False when there is no such file or it cannot be examined; never opens it
// for writing.
bool identifyFile(const char* path, FileIdentity* identity);

// An image opened for reading: a regular file, read by position through
// `access`, or what cannot be read so (a pipe, a FIFO, a terminal, a
// device), as `stream`; and which file it is, taken from the open file, so
// that every road to it (a path, a link, the standard input, /dev/fd/N)
// names it.
struct ImageFile {
  d88::FileAccess access;  // readAt is null when it is a stream
  std::FILE* stream;
  bool identified;
  FileIdentity identity;
};

// Opens the image at the UTF-8 path, or the standard input for "-", in
// binary mode. A standard input that is a regular file is read from where
// it stands, as a stream reader would read it, and its position is left
// where it was. 0, or the system's error number when it cannot be opened.
int openImageFile(const char* path, ImageFile* image);

// What stands under a name in the current directory, not following a link.
enum class PathKind { none, regularFile, link, directory, other };

struct PathFacts {
  PathKind kind;
  int writeError;        // for a regular file: 0 when the user may write it
  unsigned permissions;  // its permission bits, where the system has them
  bool identified;       // for what is not a link, where the system says
  FileIdentity identity;
};

// 0, or the system's error number when the name cannot be examined.
int examinePath(const char* name, PathFacts* facts);

// Creates a new temporary file in the current directory to become `name`,
// readable and writable by its owner only, under a name with a random part
// (a name that already exists is passed over for another), and opens it for
// binary writing, without a stream over it: its descriptor. Until it is
// committed or discarded, an interruption removes it. -1, with errno set, on
// failure.
int createTemporary(const char* name);

// Writes the bytes whole to the temporary. 0, or the system's error number.
int writeTemporary(int file, const unsigned char* data, int length);

// Gives the written temporary its final permission bits (`permissions`, or
// those a new file gets when `keep` is false), then puts it on the storage
// device, so that one sync makes both the bytes and the mode durable. 0, or
// the system's error number.
int sealTemporary(int file, bool keep, unsigned permissions);

// 0, or the system's error number.
int closeTemporary(int file);

// Gives the closed temporary the output's name in one step, replacing what
// stood there. 0, or the system's error number; the temporary is then still
// there for discardTemporary.
int commitTemporary(const char* name);

void discardTemporary();

// 0 when the path is a directory the user may create files in; else the
// system's error number (ENOTDIR for what is no directory).
int examineDirectory(const char* path);

// Makes the directory and whichever of its parents are missing, with the
// permissions a new directory gets. 0 when it is then a directory the user
// may create files in; else the system's error number: the first step's
// that failed, or why what stands there is not such a directory.
int makeDirectory(const char* path);

// For a path where nothing stands: 0 when makeDirectory could make it, as
// far as the nearest part of it that exists says (a directory the user may
// create files in); else the system's error number. Makes nothing.
int examineNewDirectory(const char* path);

// Makes the directory the current one, where outputs go. 0, or the system's
// error number.
int enterDirectory(const char* path);

// Makes the directory the path names its file in the current one (none:
// stays), and gives the file's name within it. 0, or the system's error
// number.
int enterDirectoryOf(const char* path, const char** name);

// The path made absolute from the current directory, so that it names the
// same file after the run enters another. 0, or the system's error number
// (ENAMETOOLONG when it does not fit).
int absolutePath(const char* path, char* absolute, int capacity);

// Where the path's last component begins: after its last separator.
const char* baseName(const char* path);

// Makes the names given by commitTemporary survive a crash of the system.
// 0, or the system's error number; a file system that cannot sync a
// directory has nothing to do.
int syncCurrentDirectory();

// Readies the process for a run: from now on every signal that would end it
// and may be caught (HUP, INT, QUIT, TERM, ALRM, USR1, USR2, XCPU, VTALRM,
// PROF; on Windows every console control event) removes a temporary in
// progress before the process ends as it would have ended, however many
// arrive, and one ignored when the run started stays ignored; a write
// beyond the file size limit or to a closed pipe fails instead of killing it.
void prepareRun();

// Writes UTF-8 text to the stream; on a console through the system's wide
// character call, so that every character is readable.
void writeText(std::FILE* stream, const char* text);

// Makes the stream carry bytes as they are: on Windows a stream in text
// mode writes each LF as CR LF.
void setBinaryMode(std::FILE* stream);

// Whether the stream is a terminal that shows UTF-8: one whose locale's
// character set is UTF-8, or a Windows console.
bool isUtf8Terminal(std::FILE* stream);
